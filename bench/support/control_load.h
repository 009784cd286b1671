// SPDX-License-Identifier: Apache-2.0
#pragma once
// The control-path benchmarks' load: the minimal STX/ETX echo server that is
// their baseline, and a pipelined request driver that measures throughput and latency.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

namespace bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

using test_support::connect_loopback;

// The baseline: reads, cuts complete STX..ETX frames and writes them straight back.
class EchoServer {
  test_support::LoopbackListener listening_;  // first: the members below take its socket

 public:
  EchoServer() : port(listening_.port()), listener_(listening_.fd()), worker_([this] { serve(); }) {
    if (listener_ < 0) die("listen");
  }
  ~EchoServer() {
    done_ = true;
    worker_.join();
  }
  const uint16_t port;

 private:
  struct Conn {
    int fd;
    std::string in;
  };
  void serve() {
    std::vector<Conn> conns;
    std::vector<pollfd> fds;
    char buf[4096];
    while (!done_) {
      fds.assign(1, pollfd{listener_, POLLIN, 0});
      for (const Conn& c : conns) fds.push_back(pollfd{c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) conns.push_back(Conn{fd, {}});
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Conn& c = conns[i - 1];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) {
          ::close(c.fd);
          c.fd = -1;
          continue;
        }
        c.in.append(buf, static_cast<size_t>(n));
        const size_t end = c.in.rfind('\x03');
        if (end == std::string::npos) continue;
        const size_t start = c.in.find('\x02');
        // Blocking sockets: the driver reads its replies, so this never stalls for long.
        if (start < end) (void)!::send(c.fd, c.in.data() + start, end + 1 - start, MSG_NOSIGNAL);
        c.in.erase(0, end + 1);
      }
      std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
    }
    for (const Conn& c : conns) ::close(c.fd);
  }
  int listener_;
  std::atomic<bool> done_{false};
  std::thread worker_;
};

struct Result {
  double rps;
  double p50_us;
  double p99_us;
};

// Keeps `depth` copies of `request` (one framed request) in flight on each of `nconn` connections for `seconds` after a
// short warm-up; a reply is one ETX, and its latency is measured from its request's send.
inline Result drive(uint16_t port, const std::string& request, int nconn, int depth, double seconds) {
  struct Conn {
    int fd;
    std::deque<Clock::time_point> sent;
  };
  std::vector<Conn> conns;
  for (int i = 0; i < nconn; ++i) {
    const int fd = connect_loopback(port);
    if (fd < 0) die("connect");
    conns.push_back(Conn{fd, {}});
  }
  std::string burst;
  for (int i = 0; i < depth; ++i) burst += request;
  for (Conn& c : conns) {
    const auto now = Clock::now();
    if (::send(c.fd, burst.data(), burst.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(burst.size())) die("send");
    c.sent.insert(c.sent.end(), depth, now);
  }
  std::vector<double> latencies;
  latencies.reserve(1 << 20);
  const auto start = Clock::now();
  const auto measure_from = start + std::chrono::milliseconds(300);
  const auto until = measure_from + std::chrono::duration<double>(seconds);
  uint64_t counted = 0;
  std::vector<pollfd> fds;
  fds.reserve(conns.size());
  for (const Conn& c : conns) fds.push_back(pollfd{c.fd, POLLIN, 0});
  char buf[65536];
  while (Clock::now() < until) {
    if (::poll(fds.data(), fds.size(), 1000) <= 0) die("poll: the server stopped answering");
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      Conn& c = conns[i];
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n <= 0) die("recv: the server closed");
      const auto now = Clock::now();
      const long replies = std::count(buf, buf + n, '\x03');
      std::string more;
      for (long r = 0; r < replies && !c.sent.empty(); ++r) {
        if (now >= measure_from) {
          latencies.push_back(std::chrono::duration<double, std::micro>(now - c.sent.front()).count());
          ++counted;
        }
        c.sent.pop_front();
        more += request;
        c.sent.push_back(now);
      }
      if (!more.empty() && ::send(c.fd, more.data(), more.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(more.size()))
        die("send");
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - measure_from).count();
  for (const Conn& c : conns) ::close(c.fd);
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double q) {
    return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))];
  };
  return Result{counted / elapsed, pct(0.50), pct(0.99)};
}

}  // namespace bench
