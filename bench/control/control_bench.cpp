// SPDX-License-Identifier: Apache-2.0
// Pipelined {"op": "status"} requests through the agent's whole control path (frame, parse,
// dispatch, write, frame) on 1 and on 64 connections, next to a minimal poll-based STX/ETX echo
// server measured in the same run; then the memory one idle connection costs the agent.
// Usage: bench_control [seconds per run, default 2] [agent binary]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/control_load.h"

namespace {

using namespace bench;

const std::string REQUEST = "\x02{\"op\": \"status\"}\x03";

class AgentProcess {
 public:
  explicit AgentProcess(const char* bin) {
    port = test_support::free_port();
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
    if (!test_support::wait_listening(port)) {
      std::fprintf(stderr, "the agent did not start listening\n");
      std::exit(1);
    }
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
    const Result base = drive(echo.port, REQUEST, s.nconn, s.depth, seconds);
    const Result got = drive(agent.port, REQUEST, s.nconn, s.depth, seconds);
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
