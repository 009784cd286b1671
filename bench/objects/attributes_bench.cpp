// SPDX-License-Identifier: Apache-2.0
// Concurrent "attributes" reads: N outstations on one simulator process, restored by the agent
// (-concurrent) from a state file; one "attributes" request for each outstation, all sent at once
// over up to 250 control connections, and the run measures how long until the last full reply came.
// The baseline is the same with "status", which never reaches an outstation, in the same run.
//
// Usage: bench_attributes [--outstations N] [--agent BIN] [--sim BIN]
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/agent_processes.h"

using namespace bench;

namespace {

constexpr auto ONLINE_LIMIT = std::chrono::seconds(120);
constexpr auto REPLY_LIMIT = std::chrono::seconds(60);

// The agent takes at most this many control connections; past it requests share them.
constexpr size_t CONNECTIONS = 250;

// Sends `request(k)` for k in 0..count-1 at once, request k on connection k % fds.size() (a
// connection's requests in one write), then reads every reply; the seconds from the first send to
// the last reply, and how many replies contain `success`.
double run_round(const std::vector<int>& fds, size_t count, const std::function<std::string(size_t)>& request,
                 const std::string& success, size_t& good) {
  std::vector<std::string> framed(fds.size());
  std::vector<size_t> expected(fds.size(), 0);
  for (size_t k = 0; k < count; ++k) {
    framed[k % fds.size()] += "\x02" + request(k) + "\x03";
    ++expected[k % fds.size()];
  }
  const auto start = Clock::now();
  for (size_t i = 0; i < fds.size(); ++i) {
    if (::send(fds[i], framed[i].data(), framed[i].size(), MSG_NOSIGNAL) != static_cast<ssize_t>(framed[i].size()))
      die("send");
  }
  std::vector<std::string> replies(fds.size());
  std::vector<size_t> ended(fds.size(), 0);
  size_t done = 0;
  char buf[65536];
  while (done < fds.size() && Clock::now() < start + REPLY_LIMIT) {
    std::vector<pollfd> waiting;
    std::vector<size_t> which;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (ended[i] < expected[i]) {
        waiting.push_back(pollfd{fds[i], POLLIN, 0});
        which.push_back(i);
      }
    }
    if (::poll(waiting.data(), waiting.size(), 1000) < 0) die("poll");
    for (size_t k = 0; k < waiting.size(); ++k) {
      if (!(waiting[k].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = ::recv(waiting[k].fd, buf, sizeof buf, 0);
      if (n <= 0) die("recv");
      const size_t i = which[k];
      replies[i].append(buf, static_cast<size_t>(n));
      const size_t before = ended[i];
      ended[i] += static_cast<size_t>(std::count(buf, buf + n, '\x03'));
      if (before < expected[i] && ended[i] >= expected[i]) ++done;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  good = 0;
  for (const auto& r : replies) {
    for (size_t at = r.find(success); at != std::string::npos; at = r.find(success, at + 1)) ++good;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int n = 1000;
  std::string agent_bin = AGENT_BIN, sim_bin = SIM_BIN;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--outstations") n = std::atoi(argv[i + 1]);
    else if (a == "--agent") agent_bin = argv[i + 1];
    else if (a == "--sim") sim_bin = argv[i + 1];
  }
  raise_open_files();
  const std::string dir = std::filesystem::temp_directory_path() / ("bench_attributes_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  Process sim({sim_bin, "--port", "0", "--port-count", std::to_string(n), "--quiet"}, dir + "/sim.out");
  const auto ports = listening_ports(sim.wait_for("ready stations=", std::chrono::seconds(120)));
  if (ports.size() != static_cast<size_t>(n)) die("simulator ports");
  write_file(dir + "/state.json", state_file(ports));
  Process agent(
      {agent_bin, "-ip", "127.0.0.1", "-p", "0", "-state", dir + "/state.json", "-log", "quiet", "-concurrent"},
      dir + "/agent.out");
  const uint16_t port = agent_port(agent.wait_for("\nlistening on", std::chrono::seconds(120)));

  // Every outstation online before the run.
  {
    Client client(port);
    const auto until = Clock::now() + ONLINE_LIMIT;
    int online = 0;
    while (Clock::now() < until) {
      const std::string health = client.ask(R"({"op": "health"})");
      online = 0;
      for (size_t at = health.find("\"online\": true"); at != std::string::npos;
           at = health.find("\"online\": true", at + 1))
        ++online;
      if (online == n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::fprintf(stderr, "%d of %d outstations online\n", online, n);
  }

  std::vector<int> fds;
  for (size_t i = 0; i < std::min(static_cast<size_t>(n), CONNECTIONS); ++i) {
    const int fd = connect_loopback(port);
    if (fd < 0) die("connect");
    fds.push_back(fd);
  }
  const size_t count = static_cast<size_t>(n);
  size_t good_status = 0, good_attributes = 0;
  const double status_s = run_round(
      fds, count, [](size_t) { return std::string(R"({"op": "status"})"); }, "\"params\"", good_status);
  const double attributes_s = run_round(
      fds, count,
      [](size_t i) {
        return R"({"op": "attributes", "oid": )" + std::to_string(i + 1) +
               R"(, "params": {"variations": [252, 250, 248, 242, 240]}})";
      },
      "\"result\": \"SUCCESS\"", good_attributes);
  for (const int fd : fds) ::close(fd);

  std::printf("%zu requests over %zu connections %8s %10s\n", count, fds.size(), "last reply s", "successes");
  std::printf("%-28s %12.3f %10zu\n", "status (baseline)", status_s, good_status);
  std::printf("%-28s %12.3f %10zu\n", "attributes", attributes_s, good_attributes);
  std::printf("ratio attributes/status: %.1f; goal: %d concurrent attributes reads within 2 s: %s\n",
              attributes_s / status_s, n,
              attributes_s <= 2.0 && good_attributes == static_cast<size_t>(n) ? "met" : "NOT met");
  std::filesystem::remove_all(dir);
  return 0;
}
