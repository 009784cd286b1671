// SPDX-License-Identifier: Apache-2.0
#pragma once
// A raw control-protocol client for end-to-end tests: sends any bytes, reads replies frame by frame
// with a time limit.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "loopback.h"

namespace test_support {

class ControlClient {
 public:
  // Connects at once, or with `wait_for_listener`, retries until the agent listens (it binds its
  // port a moment before) or that time is up; `connected` tells which.
  explicit ControlClient(uint16_t port, std::chrono::milliseconds wait_for_listener = {})
      : fd(wait_for_listener.count() > 0 ? connect_when_listening(port, wait_for_listener) : connect_loopback(port)),
        connected(fd >= 0) {}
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
      const size_t stx = buffer_.find('\x02');
      const size_t etx = stx == std::string::npos ? std::string::npos : buffer_.find('\x03', stx);
      if (etx != std::string::npos) {
        std::string payload = buffer_.substr(stx + 1, etx - stx - 1);
        buffer_.erase(0, etx + 1);
        return payload;
      }
      if (!fill(end)) return std::nullopt;
    }
  }

  // True when the agent closes the connection within `timeout` (replies still unread are skipped).
  bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (fill(end)) buffer_.clear();
    return peer_closed_;
  }

  // Closes with a reset instead of an orderly end.
  void reset() {
    const linger lin{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
    ::close(fd);
    fd = -1;
  }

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
      peer_closed_ = true;
      return false;
    }
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
  }

  std::string buffer_;
  bool peer_closed_ = false;
};

}  // namespace test_support
