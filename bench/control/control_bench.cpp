// Pipelined {"op": "status"} requests through the agent's whole control path (frame, parse,
// dispatch, write, frame) on 1 and on 64 connections, next to a minimal poll-based STX/ETX echo
// server measured in the same run; then the memory one idle connection costs the agent.
// Usage: bench_control [seconds per run, default 2] [agent binary]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const std::string REQUEST = "\x02{\"op\": \"status\"}\x03";

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

int listen_loopback(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 128) != 0) die("listen");
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd < 0) die("socket");
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The baseline: reads, cuts complete STX..ETX frames and writes them straight back.
class EchoServer {
 public:
  EchoServer() : listener(listen_loopback(port)), worker([this] { serve(); }) {}
  ~EchoServer() {
    done = true;
    worker.join();
    ::close(listener);
  }
  uint16_t port = 0;

 private:
  struct Conn {
    int fd;
    std::string in;
  };
  void serve() {
    std::vector<Conn> conns;
    std::vector<pollfd> fds;
    char buf[4096];
    while (!done) {
      fds.assign(1, pollfd{listener, POLLIN, 0});
      for (const Conn& c : conns) fds.push_back(pollfd{c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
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
  int listener;
  std::atomic<bool> done{false};
  std::thread worker;
};

class AgentProcess {
 public:
  explicit AgentProcess(const char* bin) {
    uint16_t free_port = 0;
    ::close(listen_loopback(free_port));
    port = free_port;
    pid = ::fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
      // The console log is one line per read and two per request: it is part of the path.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      const std::string p = std::to_string(port);
      ::execl(bin, bin, "-ip", "127.0.0.1", "-p", p.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      const int fd = connect_loopback(port);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::fprintf(stderr, "the agent did not start listening\n");
    std::exit(1);
  }
  ~AgentProcess() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  long rss_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
  }
  pid_t pid = -1;
  uint16_t port = 0;
};

struct Result {
  double rps;
  double p50_us;
  double p99_us;
};

// Keeps `depth` requests in flight on each of `nconn` connections for `seconds` after a short
// warm-up; a reply is one ETX, and its latency is measured from its request's send.
Result drive(uint16_t port, int nconn, int depth, double seconds) {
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
  for (int i = 0; i < depth; ++i) burst += REQUEST;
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
        more += REQUEST;
        c.sent.push_back(now);
      }
      if (!more.empty() && ::send(c.fd, more.data(), more.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(more.size()))
        die("send");
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - measure_from).count();
  for (const Conn& c : conns) ::close(c.fd);
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double q) { return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))]; };
  return Result{counted / elapsed, pct(0.50), pct(0.99)};
}

void print(const char* server, int nconn, int depth, const Result& r) {
  std::printf("%-6s %3d conn x %2d in flight: %9.0f req/s  p50 %7.1f us  p99 %7.1f us\n", server, nconn, depth, r.rps,
              r.p50_us, r.p99_us);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  const char* bin = argc > 2 ? argv[2] : AGENT_BIN;
  EchoServer echo;
  AgentProcess agent(bin);

  struct Shape {
    int nconn, depth;
  };
  for (const Shape s : {Shape{1, 16}, Shape{64, 4}}) {
    const Result base = drive(echo.port, s.nconn, s.depth, seconds);
    const Result got = drive(agent.port, s.nconn, s.depth, seconds);
    print("echo", s.nconn, s.depth, base);
    print("agent", s.nconn, s.depth, got);
    std::printf("agent/echo throughput at %d conn: %.2f\n\n", s.nconn, got.rps / base.rps);
  }

  // Idle connections: each answers one request first, so that the agent surely holds it.
  constexpr int IDLE = 400;
  const long before = agent.rss_kib();
  std::vector<int> idle;
  char buf[512];
  for (int i = 0; i < IDLE; ++i) {
    const int fd = connect_loopback(agent.port);
    if (fd < 0) die("connect");
    if (::send(fd, REQUEST.data(), REQUEST.size(), MSG_NOSIGNAL) < 0) die("send");
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::recv(fd, buf, sizeof buf, 0) <= 0) die("recv on an idle connection");
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long after = agent.rss_kib();
  std::printf("agent RSS %ld KiB before, %ld KiB with %d idle connections: %.1f KiB per connection\n", before, after,
              IDLE, static_cast<double>(after - before) / IDLE);
  for (int fd : idle) ::close(fd);
  return 0;
}
