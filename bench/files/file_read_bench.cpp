// SPDX-License-Identifier: Apache-2.0
// file_read of one file through the agent binary (into its -files-dir) from the simulator serving
// a folder (--files, --file-block), both on loopback: the throughput, its ratio to the 5 MiB/s
// goal, and the CPU time each process spends per MiB (from /proc, user + system).
//
//   bench_file_read [--mib N] [--block N]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "child_process.h"
#include "control_client.h"
#include "loopback.h"
#include "sim_process.h"
#include "temp_file.h"

namespace {

// Builds a random file, has a simulator process serve it and an agent process fetch it, then
// judges the result by the copy's size and the rate. main must finish writing the source before
// the simulator starts and have the outstation added before the request. The CPU cost comes from
// reading both processes' counters through cpu_ms before and after the transfer, so start-up work
// stays out of it. Set-up failures and an incomplete copy end the run before figures are printed.
constexpr double GOAL_MIB_S = 5.0;

// User + system CPU time of process `pid` so far, in ms.
double cpu_ms(pid_t pid) {
  // The second field of stat is the program name in parentheses, which may itself hold spaces or a
  // ')'. Splitting therefore starts after the last ')'; counting words from the line's start could
  // land on the wrong field. Text without a ')', as from a process that is gone, gives 0.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  // The kernel counts in clock ticks: at 100 ticks per second, 250 ticks become 2500 ms, and one
  // tick (10 ms) is the finest step.
  return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = 10;
  int block = 1024;
  // Options are read as name and value pairs, so a last name without a value is ignored and its
  // default stays.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--mib") mib = std::strtoul(argv[i + 1], nullptr, 10);
    if (a == "--block") block = std::atoi(argv[i + 1]);
  }
  namespace fs = std::filesystem;
  const test_support::TempDir served("bench-files-served");
  const test_support::TempDir local("bench-files-local");
  {
    // The fixed seed gives the same contents on every run. The enclosing block closes the stream,
    // which flushes the data to disk before the simulator serves it.
    std::mt19937 random(7);
    std::ofstream out(served.path() / "record.dat", std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (size_t m = 0; m < mib; ++m) {
      for (auto& c : chunk) c = static_cast<char>(random());
      out << chunk;
    }
  }
  sim_harness::SimProcess sim(
      {"--quiet", "--files", served.path().string(), "--file-block", std::to_string(block), "--max-fragment", "2048"});
  if (!sim.wait_for("^ready ")) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  const uint16_t port = test_support::free_port();
  test_support::ChildProcess agent(AGENT_BIN, {"-ip", "127.0.0.1", "-p", std::to_string(port), "-files-dir",
                                               local.path().string(), "-log", "quiet"});
  test_support::ControlClient client(port, std::chrono::seconds(10));
  if (!client.connected) {
    std::fprintf(stderr, "the agent did not start\n");
    return 1;
  }
  client.request(R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(sim.port(0)) +
                 R"(, "outstation_addr": 10, "master_addr": 1}})");
  if (!client.reply(std::chrono::seconds(15))) return 1;

  const double agent_before = cpu_ms(agent.pid);
  const double sim_before = cpu_ms(sim.pid());
  const auto start = std::chrono::steady_clock::now();
  client.request(R"({"op": "file_read", "oid": 1, "params": {"path": "/record.dat", "to": "record.dat"}})");
  // No reply within the limit becomes an empty text; the file sizes below decide success, and the
  // reply is just shown on failure.
  const auto reply = client.reply(std::chrono::seconds(600)).value_or("");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double agent_ms = cpu_ms(agent.pid) - agent_before;
  const double sim_ms = cpu_ms(sim.pid()) - sim_before;
  // The existence test comes first because file_size throws on a missing file. For 10 MiB the
  // expected size is 10 << 20 = 10485760 octets.
  const bool whole = fs::exists(local.path() / "record.dat") &&
                     fs::file_size(local.path() / "record.dat") == mib << 20 &&
                     fs::file_size(local.path() / "record.dat") == fs::file_size(served.path() / "record.dat");
  if (!whole) {
    std::fprintf(stderr, "the file did not arrive whole: %s\n", reply.c_str());
    return 1;
  }
  const double rate = static_cast<double>(mib) / seconds;
  std::printf("file_read %zu MiB in %d-octet blocks: %.2f s, %.2f MiB/s (%.1fx the %.0f MiB/s goal)\n", mib, block,
              seconds, rate, rate / GOAL_MIB_S, GOAL_MIB_S);
  std::printf("CPU per MiB: agent %.1f ms, simulator %.1f ms\n", agent_ms / static_cast<double>(mib),
              sim_ms / static_cast<double>(mib));
  // Exit status 3 means the transfer worked but was below the goal, apart from 1 for a run that
  // failed.
  return rate >= GOAL_MIB_S ? 0 : 3;
}
