// dnp3-agent-client: sends each argument as one STX/ETX frame to the agent, waits for its reply and
// prints the reply's payload on a line of its own.
//   dnp3-agent-client [-ip ADDR] [-p PORT] [-t SECONDS] 'JSON' ...
// Exit status: 0 when every request got its reply, 1 on a connection failure or time-out, 2 for a
// malformed command line.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* USAGE = "usage: dnp3-agent-client [-ip ADDR] [-p PORT] [-t SECONDS] 'JSON' ...\n";

[[noreturn]] void usage(const std::string& message) {
  std::cerr << USAGE << "dnp3-agent-client: error: " << message << '\n';
  std::exit(2);
}

int connect_to(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    std::cerr << "dnp3-agent-client: cannot resolve " << host << ": " << gai_strerror(rc) << '\n';
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  if (rc != 0) {
    std::cerr << "dnp3-agent-client: cannot connect to " << host << " port " << port << ": " << std::strerror(errno) << '\n';
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", port = "10000";
  int timeout_s = 60;
  std::vector<std::string> requests;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << USAGE;
      return 0;
    }
    if (arg == "-ip" || arg == "-p" || arg == "-t") {
      if (i + 1 >= argc) usage("argument " + arg + ": expected one argument");
      const std::string value = argv[++i];
      if (arg == "-ip") host = value;
      if (arg == "-p") port = value;
      if (arg == "-t" && (timeout_s = std::atoi(value.c_str())) <= 0) usage("argument -t: invalid value: '" + value + "'");
      continue;
    }
    requests.push_back(arg);
  }
  if (requests.empty()) usage("no request given");

  const int fd = connect_to(host, port);
  if (fd < 0) return 1;
  std::string buffer;
  for (const std::string& request : requests) {
    const std::string frame = "\x02" + request + "\x03";
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
      std::cerr << "dnp3-agent-client: send failed: " << std::strerror(errno) << '\n';
      return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    for (;;) {
      const size_t stx = buffer.find('\x02');
      const size_t etx = stx == std::string::npos ? std::string::npos : buffer.find('\x03', stx);
      if (etx != std::string::npos) {
        std::cout << buffer.substr(stx + 1, etx - stx - 1) << std::endl;
        buffer.erase(0, etx + 1);
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        std::cerr << "dnp3-agent-client: no reply within " << timeout_s << " s\n";
        return 1;
      }
      char buf[65536];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        std::cerr << "dnp3-agent-client: the agent closed the connection\n";
        return 1;
      }
      buffer.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return 0;
}
