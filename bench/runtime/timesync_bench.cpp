// SPDX-License-Identifier: Apache-2.0
// How close the simulator's clock ends to the master's after each time sync method: LAN on
// loopback, and on a long link (the simulator's `delay:150`, 150 ms each way) a plain write, which
// does not correct for the link, and the non-LAN sync, which measures and adds the delay. The error
// is the simulator's clock offset from the system clock both processes read, after each sync.
//
//   bench_timesync [--samples K] [--delay MS]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dnp3stack/dnp3.h"
#include "sim_process.h"

using namespace dnp3;

namespace {

// Goals: within 5 ms after a LAN sync on loopback, within 20 ms after a non-LAN one on the long link.
constexpr int64_t LAN_GOAL_MS = 5;
constexpr int64_t NON_LAN_GOAL_MS = 20;

class Sync {
 public:
  explicit Sync(IMaster& master) : master_(master) {}
  std::optional<TimeSyncResult> run(TimeSyncMode mode) {
    std::unique_lock lock(mutex_);
    result_.reset();
    master_.SyncTime(mode, [this](const TimeSyncResult& r) {
      std::lock_guard inner(mutex_);
      result_ = r;
      done_.notify_all();
    });
    done_.wait_for(lock, std::chrono::seconds(10), [&] { return result_.has_value(); });
    return result_;
  }

 private:
  IMaster& master_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<TimeSyncResult> result_;
};

std::optional<int64_t> clock_offset(sim_harness::SimProcess& sim) {
  sim.send("status");
  const auto line = sim.wait_for("^status station=0 .*clock_offset_ms=");
  if (!line) return std::nullopt;
  return std::stoll(line->substr(line->find("clock_offset_ms=") + 16));
}

struct Figures {
  std::vector<int64_t> errors;  // |offset| per sample, ms
  std::vector<int64_t> delays;  // the delay the sync measured, non-LAN only
  int64_t median() const {
    auto v = errors;
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
  }
  int64_t worst() const { return errors.empty() ? -1 : *std::max_element(errors.begin(), errors.end()); }
};

bool sample(sim_harness::SimProcess& sim, Sync& sync, TimeSyncMode mode, Figures& into) {
  const auto result = sync.run(mode);
  if (!result || result->summary != TaskCompletion::SUCCESS) return false;
  const auto offset = clock_offset(sim);
  if (!offset) return false;
  into.errors.push_back(std::llabs(*offset));
  if (result->delayMs) into.delays.push_back(*result->delayMs);
  return true;
}

bool set_fault(sim_harness::SimProcess& sim, const std::string& fault) {
  sim.send("fault " + fault);
  return sim.wait_for("^ok fault").has_value();
}

}  // namespace

int main(int argc, char** argv) {
  int samples = 20;
  int delay_ms = 150;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--samples") samples = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--delay") delay_ms = std::max(0, std::atoi(argv[i + 1]));
  }
  sim_harness::SimProcess sim({"--quiet"});
  if (!sim.wait_for("^ready", std::chrono::milliseconds(10000))) {
    std::fprintf(stderr, "simulator did not start\n%s", sim.transcript().c_str());
    return 1;
  }
  DNP3Manager manager(1, nullptr);
  MasterStackConfig config;
  config.link.LocalAddr = 1;
  config.link.RemoteAddr = 10;
  auto channel = manager.AddTCPClient("tcpclient", levels::NOTHING, ChannelRetry::Default(), "127.0.0.1", "0.0.0.0",
                                      sim.port(0), nullptr);
  auto master = channel->AddMaster("master", nullptr, nullptr, config);
  master->Enable();
  while (!master->GetStatistics().online) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Sync sync(*master);

  Figures lan, write_long, non_lan_long;
  const std::string long_link = "delay:" + std::to_string(delay_ms) + " always";
  for (int i = 0; i < samples; ++i) {
    const bool ok = set_fault(sim, "off") && sample(sim, sync, TimeSyncMode::LAN, lan) && set_fault(sim, long_link) &&
                    sample(sim, sync, TimeSyncMode::Write, write_long) &&
                    sample(sim, sync, TimeSyncMode::NonLAN, non_lan_long);
    if (!ok) {
      std::fprintf(stderr, "sample %d failed\n%s", i, sim.transcript().c_str());
      return 1;
    }
  }
  auto median_delay = non_lan_long.delays;
  std::sort(median_delay.begin(), median_delay.end());
  std::printf("clock error after a sync, %d samples (median / worst, ms):\n", samples);
  std::printf("  LAN on loopback:                 %3lld / %3lld  (goal <= %lld: %s)\n",
              static_cast<long long>(lan.median()), static_cast<long long>(lan.worst()),
              static_cast<long long>(LAN_GOAL_MS), lan.worst() <= LAN_GOAL_MS ? "met" : "MISSED");
  std::printf("  plain write, %d ms each way:    %3lld / %3lld  (uncorrected)\n", delay_ms,
              static_cast<long long>(write_long.median()), static_cast<long long>(write_long.worst()));
  std::printf("  non-LAN, %d ms each way:        %3lld / %3lld  (goal <= %lld: %s; measured delay median %lld ms)\n",
              delay_ms, static_cast<long long>(non_lan_long.median()), static_cast<long long>(non_lan_long.worst()),
              static_cast<long long>(NON_LAN_GOAL_MS), non_lan_long.worst() <= NON_LAN_GOAL_MS ? "met" : "MISSED",
              static_cast<long long>(median_delay.empty() ? -1 : median_delay[median_delay.size() / 2]));
  master->Shutdown();
  channel->Shutdown();
  return 0;
}
