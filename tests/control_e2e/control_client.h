#pragma once
// A raw control-protocol client for end-to-end tests: sends any bytes, reads replies frame by frame
// with a time limit.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace e2e {

class ControlClient {
 public:
  explicit ControlClient(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~ControlClient() {
    if (fd >= 0) ::close(fd);
  }
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Sends one framed request.
  bool request(std::string_view payload) { return send("\x02" + std::string(payload) + "\x03"); }

  // The next reply's payload, or nothing when none arrives within `timeout` or the peer closed.
  std::optional<std::string> reply(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const size_t stx = buffer.find('\x02');
      const size_t etx = stx == std::string::npos ? std::string::npos : buffer.find('\x03', stx);
      if (etx != std::string::npos) {
        std::string payload = buffer.substr(stx + 1, etx - stx - 1);
        buffer.erase(0, etx + 1);
        return payload;
      }
      if (!fill(end)) return std::nullopt;
    }
  }

  // True when the agent closes the connection within `timeout` (replies still unread are skipped).
  bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (fill(end)) buffer.clear();
    return peer_closed;
  }

  // Closes with a reset instead of an orderly end.
  void reset() {
    const linger lin{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
    ::close(fd);
    fd = -1;
  }

  // A listening loopback socket on a free port, to make a port unbindable.
  struct Listener {
    Listener() {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      ::listen(fd, 1);
      socklen_t len = sizeof addr;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
      port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd;
    int port;
  };

  int fd = -1;
  bool connected = false;

 private:
  // Reads what is there, waiting until `end`; false on time-out, end of stream or error.
  bool fill(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      peer_closed = true;
      return false;
    }
    buffer.append(buf, static_cast<size_t>(n));
    return true;
  }

  std::string buffer;
  bool peer_closed = false;
};

}  // namespace e2e
