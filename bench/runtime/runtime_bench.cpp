// SPDX-License-Identifier: Apache-2.0
// N masters on one manager, each polling 100 analog inputs (g30v1) by a class 0 scan every second,
// against the simulator hosting N outstations. Prints CPU seconds of this process per 100,000
// points delivered, resident memory per master (idle, then polling), and median round trips of a
// direct operate, of a select-before-operate and of a demanded integrity scan on one master, next
// to a loopback TCP echo; then the agent's "operate" of one point, direct and select-before-operate,
// median and p99, beside the stack's own direct operate.
//
//   bench_runtime [--masters N] [--seconds S] [--samples K]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dnp3stack/dnp3.h"
#include "sim_process.h"
#include "support/agent_processes.h"
#include "support/master_load.h"
#include "temp_file.h"

using namespace dnp3;
using Clock = std::chrono::steady_clock;
using bench::CountingApp;
using bench::cpu_seconds;
using bench::rss_kib;

namespace {

// Loads one process with many polling masters and reads its cost as differences: memory before,
// after start-up and while polling, and CPU time against this counter over a fixed window. The
// handlers add to the counter from the stack's callbacks and main reads it. Order matters: the
// echo baseline and first memory reading come before the manager exists, and the scans are added
// after the idle reading. Round trips follow on a separate probe master and then through an agent
// process, with the polling still going on; Signal turns the stack's callbacks into a wait that
// main can time.
std::atomic<uint64_t> g_points{0};

// The handler of the workload: every value into a per-master map under a lock.
class StoringHandler final : public ISOEHandler {
 public:
  // This is the sole overload that counts, so the binary outputs of the same database do not enter
  // the points figure. The map keeps the latest value by index, so repeated scans overwrite
  // entries and do not grow it.
  void Process(const HeaderInfo&, const ICollection<Indexed<Analog>>& values) override {
    std::lock_guard lock(mutex_);
    values.ForeachItem([&](const Indexed<Analog>& v) { analog_[v.index] = v.value.value; });
    // Relaxed order is enough: the counter is a plain total and no other data is published through
    // it.
    g_points.fetch_add(values.Count(), std::memory_order_relaxed);
  }

 private:
  std::mutex mutex_;
  std::map<uint16_t, double> analog_;
};

// Tests the condition first and then every 20 ms, so a condition that already holds returns
// without a sleep. The result is false once the limit has passed with the condition still unmet.
template <class Pred>
bool wait_until(Pred pred, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Works on its own copy, so the caller's samples keep their order. With an even count it takes the
// upper of the two middle values: of 4 samples, the third smallest. No samples give 0.
double median_us(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The agent's "operate" of one binary output of the outstation at `port`, direct and
// select-before-operate in turns: the round trips of each, in microseconds, as a client sees them.
struct AgentOperate {
  std::vector<double> direct_us, select_us;
};
// Starts a separate agent on a port the system picks, learns that port from the agent's output,
// and adds the outstation over the control connection. A point that never comes online or an
// operate that fails ends the whole program, so returned vectors hold exactly `samples` entries
// each.
AgentOperate agent_operate(uint16_t port, int samples) {
  const test_support::TempFile output("bench_runtime_agent", ".log");
  bench::Process agent({AGENT_BIN, "-ip", "127.0.0.1", "-p", "0", "-log", "quiet"}, output.path());
  bench::Client client(bench::agent_port(agent.wait_for("\nlistening on", std::chrono::seconds(30))));
  client.ask(R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(port) +
             R"(, "outstation_addr": 10, "master_addr": 1}})");
  // The whole reply is compared, so the wait ends when output 2 is present with flags 1 (online)
  // and the database's starting value. Operating earlier would time the connection's start-up or
  // fail.
  const std::string online = R"({"params": {"bo": {"2": {"value": false, "flags": 1, "present": true}}}})";
  if (!wait_until(
          [&] { return client.ask(R"({"op": "read", "oid": 1, "params": {"points": {"bo": {"2": 0}}}})") == online; },
          std::chrono::seconds(30))) {
    std::fprintf(stderr, "the agent's outstation did not come online\n");
    std::exit(1);
  }
  AgentOperate out;
  // The cycle has four steps: direct LATCH_ON, select LATCH_ON, direct LATCH_OFF, select
  // LATCH_OFF. Both modes thus see both codes equally often and share any drift in machine load.
  for (int i = 0; i < 2 * samples; ++i) {
    const bool select = i % 2 != 0;
    const std::string code = i % 4 < 2 ? "LATCH_ON" : "LATCH_OFF";
    double ms = 0;
    const std::string reply = client.ask(R"({"op": "operate", "oid": 1, "params": {"points": {"bo": {"2": {"code": ")" +
                                             code + (select ? R"(", "mode": "select"}}}}})" : R"("}}}}})"),
                                         &ms);
    // A rejected operate may return sooner than a real one, so it must not enter the samples.
    if (reply.find(R"("result": "SUCCESS")") == std::string::npos) {
      std::fprintf(stderr, "operate failed: %s\n", reply.c_str());
      std::exit(1);
    }
    (select ? out.select_us : out.direct_us).push_back(ms * 1000);
  }
  return out;
}

// The median round trip of one small message over loopback TCP to an echoing thread.
double loopback_echo_us(int samples) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 from the zeroed structure, so bind picks a free one. getsockname writes it
  // back into addr, which the connect below then uses.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Without the loopback listener there is no baseline to compare with: stop rather than report one.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(listener, 1) != 0) {
    std::perror("loopback echo listener");
    std::exit(1);
  }
  // Serves one connection and ends when read returns 0, that is, when the client side closes.
  std::thread echo([&] {
    const int s = ::accept(listener, nullptr, nullptr);
    char buf[64];
    ssize_t n;
    while ((n = ::read(s, buf, sizeof buf)) > 0) (void)!::write(s, buf, static_cast<size_t>(n));
    ::close(s);
  });
  const int c = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("loopback echo connect");
    std::exit(1);
  }
  // Turns off Nagle's algorithm, which could hold back a small write while earlier data is
  // unacknowledged and so distort the baseline.
  int one = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<double> times;
  char msg[24] = {};
  for (int i = 0; i < samples; ++i) {
    const auto t0 = Clock::now();
    (void)!::write(c, msg, sizeof msg);
    size_t got = 0;
    // TCP is a byte stream, so the 24 octets may come back in pieces, say 10 and then 14; the
    // round trip ends with the last of them.
    while (got < sizeof msg) {
      const ssize_t n = ::read(c, msg, sizeof msg - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  ::close(c);
  // The client socket must be closed before this join: the echo thread would otherwise stay in
  // read and the join would not return.
  echo.join();
  ::close(listener);
  return median_us(times);
}

// Signals a waiting thread from a task or command callback.
struct Signal {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // The flag changes under the lock, so a waiter cannot miss it between its test and its sleep.
  // Notifying after the lock is released spares the woken thread from blocking on it.
  void set() {
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_one();
  }
  // Returns at once if set() came first, which happens when a callback beats the caller here.
  // Clearing the flag makes the object ready for the next round; several set() calls before one
  // wait count as one.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(m);
    const bool ok = cv.wait_for(lock, limit, [&] { return done; });
    done = false;
    return ok;
  }
};

// Ends a wait on completion of the task, whatever its outcome. It keeps a reference, so the Signal
// must outlive the scan that holds this callback.
class SignalOnComplete final : public ITaskCallback {
 public:
  explicit SignalOnComplete(Signal& s) : s_(s) {}
  void OnComplete(TaskCompletion) override { s_.set(); }

 private:
  Signal& s_;
};

}  // namespace

int main(int argc, char** argv) {
  int masters = 1000;
  int seconds = 60;
  int samples = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    // The lower bound of 1 also covers text that is no number, which atoi turns into 0; the
    // divisions by `masters` below rely on it.
    if (opt == "--masters") masters = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--samples") samples = std::max(1, std::atoi(argv[i + 1]));
  }

  // A full class 0 scan brings 100 analog values. The 4 binary outputs cover index 1, operated by
  // the probe, and index 2, operated through the agent.
  const test_support::TempFile db("bench_runtime_db", ".json");
  db.write(R"({"ai": [{"count": 100, "value": 12, "static": 1, "event": 1, "class": 0}], )"
           R"("bo": [{"count": 4, "value": 0, "class": 0}]})");
  // Two more outstations than masters: the round-trip master's and the agent's.
  sim_harness::SimProcess sim({"--port-count", std::to_string(masters + 2), "--quiet", "--database", db.path()});
  if (!sim.wait_for("^ready", std::chrono::milliseconds(60000))) {
    std::fprintf(stderr, "simulator did not start\n%s", sim.transcript().c_str());
    return 1;
  }
  std::vector<uint16_t> ports;
  // With 1000 masters there are 1002 ports: indexes 0 to 999 for the masters, 1000 for the probe
  // and 1001 for the agent. After the pop_back below, ports.back() is the probe's.
  for (int i = 0; i <= masters + 1; ++i) ports.push_back(sim.port(static_cast<size_t>(i)));
  const uint16_t agent_station = ports.back();
  ports.pop_back();

  const double echo_us = loopback_echo_us(samples);
  // Read before the manager is created, so the manager's own memory is part of the per-master
  // figures, spread over all masters.
  const double rss_start = rss_kib();
  std::atomic<int> ready{0};
  auto manager = std::make_unique<DNP3Manager>(1, nullptr);

  MasterStackConfig config;
  config.link.LocalAddr = 1;
  config.link.RemoteAddr = 10;
  struct Rig {
    std::shared_ptr<IChannel> channel;
    std::shared_ptr<IMaster> master;
    std::shared_ptr<IMasterScan> scan;
  };
  std::vector<Rig> rigs(static_cast<size_t>(masters));
  for (int i = 0; i < masters; ++i) {
    auto& rig = rigs[static_cast<size_t>(i)];
    // Every master gets its own connection to its own port, which is why all of them can share one
    // config with the same link addresses.
    rig.channel = manager->AddTCPClient("tcpclient", levels::NOTHING, ChannelRetry::Default(), "127.0.0.1", "0.0.0.0",
                                        ports[static_cast<size_t>(i)], nullptr);
    rig.master = rig.channel->AddMaster("master", std::make_shared<StoringHandler>(),
                                        std::make_shared<CountingApp>(ready), config);
    rig.master->Enable();
  }
  if (!wait_until([&] { return ready.load() >= masters; }, std::chrono::seconds(120))) {
    std::fprintf(stderr, "only %d of %d masters finished start-up\n", ready.load(), masters);
    return 1;
  }
  // Lets the work of start-up settle, so that the reading below shows masters at rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double rss_idle = rss_kib();

  // Added after the idle reading, so the growth from idle to polling comes from the scans and
  // their stored values.
  for (auto& rig : rigs) rig.scan = rig.master->AddClassScan(ClassField(ClassField::CLASS_0), TimeDuration::Seconds(1));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // every scan has run once
  // The window starts here: points from the first scans are subtracted, as is the CPU time of
  // connecting.
  const uint64_t points0 = g_points.load();
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = cpu_seconds() - cpu0;
  const uint64_t points = g_points.load() - points0;
  // The real length is measured because a sleep may last longer than asked; the points per second
  // are divided by this value.
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double rss_polling = rss_kib();

  // Round trips on one more master while the others keep polling.
  Signal signal;
  std::atomic<int> probe_ready{0};
  auto channel = manager->AddTCPClient("probe", levels::NOTHING, ChannelRetry::Default(), "127.0.0.1", "0.0.0.0",
                                       ports.back(), nullptr);
  auto probe = channel->AddMaster("probe", std::make_shared<StoringHandler>(),
                                  std::make_shared<CountingApp>(probe_ready), config);
  // The 60-minute period keeps the scan from running by itself between samples, so the completions
  // timed later come from Demand.
  auto integrity = probe->AddClassScan(ClassField::AllClasses(), TimeDuration::Minutes(60),
                                       TaskConfig::With(std::make_shared<SignalOnComplete>(signal)));
  probe->Enable();
  wait_until([&] { return probe_ready.load() > 0; }, std::chrono::seconds(30));
  // Also uses up that run's completion; left set, it would end the first operate's wait too early.
  signal.wait(std::chrono::milliseconds(5000));  // the scan's first run after start-up
  std::vector<double> operate_us, select_operate_us, scan_us;
  // Direct operate and select-before-operate in turns, so that both see the same machine load.
  for (int i = 0; i < 2 * samples; ++i) {
    // The same four-step cycle as in agent_operate: i = 5, for example, is a select-before-operate
    // with LATCH_ON.
    const auto type = i % 2 ? OperateType::SELECT_BEFORE_OPERATE : OperateType::DIRECT_OPERATE;
    const auto start = Clock::now();
    probe->Operate(ControlRelayOutputBlock(i % 4 < 2 ? ControlCode::LATCH_ON : ControlCode::LATCH_OFF), 1, type,
                   [&](const ICommandTaskResult&) { signal.set(); });
    // A sample that times out is left out, so the counts printed below can be smaller than
    // `samples`.
    if (signal.wait(std::chrono::milliseconds(5000)))
      (i % 2 ? select_operate_us : operate_us)
          .push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  for (int i = 0; i < samples; ++i) {
    const auto start = Clock::now();
    // Completion arrives through the SignalOnComplete given to AddClassScan, not through a
    // callback passed here.
    integrity->Demand();
    if (signal.wait(std::chrono::milliseconds(5000)))
      scan_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // While the masters keep polling, as the stack's own round trips were measured.
  const AgentOperate operate = agent_operate(agent_station, samples);

  std::printf("channel: tcp, one connection per master (bench_multidrop: a shared serial line)\n");
  std::printf("masters: %d, polling window: %.1f s, points delivered: %llu (%.0f per second)\n", masters, wall,
              static_cast<unsigned long long>(points), static_cast<double>(points) / wall);
  // For example, 1000 masters, 100 points and 60 scans give 6,000,000 points, so 3 s of CPU is 3 /
  // 60 = 0.05 s per 100,000. A window without points prints 0 and avoids a division by zero.
  std::printf("CPU per 100,000 points: %.4f s (process CPU %.2f s over the window)\n",
              points ? cpu / (static_cast<double>(points) / 1e5) : 0.0, cpu);
  // For example, a process growing from 10,000 to 60,000 KiB with 1000 masters gives 50 KiB per
  // master.
  std::printf("resident memory per master: idle %.1f KiB, polling %.1f KiB (process %.0f -> %.0f -> %.0f KiB)\n",
              (rss_idle - rss_start) / masters, (rss_polling - rss_start) / masters, rss_start, rss_idle, rss_polling);
  std::printf("loopback TCP echo median: %.1f us\n", echo_us);
  std::printf("direct operate round trip median: %.1f us, p99 %.1f us (%.1fx echo, %zu samples)\n",
              median_us(operate_us), bench::percentile(operate_us, 0.99), median_us(operate_us) / echo_us,
              operate_us.size());
  std::printf("select-before-operate round trip median: %.1f us (%.2fx direct operate, %zu samples)\n",
              median_us(select_operate_us), median_us(select_operate_us) / median_us(operate_us),
              select_operate_us.size());
  std::printf("demanded integrity scan (100 points) median: %.1f us (%.1fx echo, %zu samples)\n", median_us(scan_us),
              median_us(scan_us) / echo_us, scan_us.size());
  // The base for the agent's direct p99: the signed difference printed below is positive when the
  // way through the agent is slower.
  const double stack_p99 = bench::percentile(operate_us, 0.99);
  std::printf(
      "agent \"operate\", 1 point, direct: median %.1f us, p99 %.1f us (p99 %+.1f us against the stack's direct "
      "operate; %zu samples)\n",
      median_us(operate.direct_us), bench::percentile(operate.direct_us, 0.99),
      bench::percentile(operate.direct_us, 0.99) - stack_p99, operate.direct_us.size());
  std::printf("agent \"operate\", 1 point, select-before-operate: median %.1f us, p99 %.1f us (%.2fx direct)\n",
              median_us(operate.select_us), bench::percentile(operate.select_us, 0.99),
              median_us(operate.select_us) / median_us(operate.direct_us));
  // Drops the rigs' references to scans, masters and channels before the manager goes.
  rigs.clear();
  // `signal` and `probe_ready` are declared after the manager, so a plain return would destroy
  // them first, while callbacks still refer to them. The explicit reset ends the manager before
  // that.
  manager.reset();
  return 0;
}
