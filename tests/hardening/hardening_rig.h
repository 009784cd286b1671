// SPDX-License-Identifier: Apache-2.0
#pragma once
// Masters on a real manager against outstations of the simulator that misbehave, with periods of
// milliseconds so that what takes a field device minutes shows in seconds. Pacing is checked as
// counts over a time window: of the simulator's lines (requests, connects) and of what the master
// reported (task results, values), each stamped with the steady clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dnp3stack/dnp3.h"
#include "sim_process.h"
#include "waitable.h"

namespace hardening {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using dnp3::MasterTaskType;
using dnp3::TaskCompletion;

// Everything a master reported, stamped, under one lock.
class Journal : public test_support::Waitable {
 public:
  struct Task {
    MasterTaskType type;
    TaskCompletion result;
    Clock::time_point at;
  };
  struct Value {
    uint16_t index;
    double value;
    Clock::time_point at;
  };

  // Tasks of `type` that ended with `result` since `since`.
  size_t tasks(MasterTaskType type, TaskCompletion result, Clock::time_point since = {}) {
    return read([&] { return count_tasks(type, result, since); });
  }
  bool wait_task(MasterTaskType type, TaskCompletion result, Clock::time_point since,
                 std::chrono::milliseconds timeout) {
    return wait([&] { return count_tasks(type, result, since) > 0; }, timeout);
  }
  // Deliveries of analog `index` with `value` since `since`.
  size_t analogs(uint16_t index, double value, Clock::time_point since = {}) {
    return read([&] {
      size_t n = 0;
      for (const auto& v : values) n += v.index == index && v.value == value && v.at >= since;
      return n;
    });
  }
  bool wait_analog(uint16_t index, double value, std::chrono::milliseconds timeout) {
    return wait(
        [&] {
          for (const auto& v : values)
            if (v.index == index && v.value == value) return true;
          return false;
        },
        timeout);
  }

  std::vector<Task> task_log;
  std::vector<Value> values;

 private:
  size_t count_tasks(MasterTaskType type, TaskCompletion result, Clock::time_point since) const {
    size_t n = 0;
    for (const auto& t : task_log) n += t.type == type && t.result == result && t.at >= since;
    return n;
  }
};

class JournalHandler final : public dnp3::ISOEHandler {
 public:
  explicit JournalHandler(std::shared_ptr<Journal> j) : j_(std::move(j)) {}
  void Process(const dnp3::HeaderInfo&, const dnp3::ICollection<dnp3::Indexed<dnp3::Analog>>& v) override {
    const auto now = Clock::now();
    j_->update([&] {
      v.ForeachItem([&](const dnp3::Indexed<dnp3::Analog>& a) { j_->values.push_back({a.index, a.value.value, now}); });
    });
  }

 private:
  std::shared_ptr<Journal> j_;
};

class JournalApplication final : public dnp3::IMasterApplication {
 public:
  explicit JournalApplication(std::shared_ptr<Journal> j) : j_(std::move(j)) {}
  void OnTaskComplete(const dnp3::TaskInfo& info) override {
    const auto now = Clock::now();
    j_->update([&] { j_->task_log.push_back({info.type, info.result, now}); });
  }

 private:
  std::shared_ptr<Journal> j_;
};

// Retries back off from 100 ms to 400 ms on both the task and the channel level; a test that sees
// thousands of requests a second where at most a few are due has found a pacing fault.
inline dnp3::MasterStackConfig fast_master() {
  dnp3::MasterStackConfig config;
  config.master.responseTimeout = dnp3::TimeDuration::Milliseconds(300);
  config.master.taskRetryPeriod = dnp3::TimeDuration::Milliseconds(100);
  config.master.maxTaskRetryPeriod = dnp3::TimeDuration::Milliseconds(400);
  config.link.LocalAddr = 1;
  config.link.RemoteAddr = 10;
  return config;
}

inline dnp3::ChannelRetry fast_retry() {
  dnp3::ChannelRetry retry;
  retry.minOpenRetry = dnp3::TimeDuration::Milliseconds(100);
  retry.maxOpenRetry = dnp3::TimeDuration::Milliseconds(400);
  return retry;
}

// One manager, channel and master aimed at `port`; enabled by the test.
struct Rig {
  explicit Rig(uint16_t port, dnp3::MasterStackConfig config = fast_master(), dnp3::ChannelRetry retry = fast_retry())
      : journal(std::make_shared<Journal>()), manager(std::make_unique<dnp3::DNP3Manager>(1, nullptr)) {
    channel = manager->AddTCPClient("tcpclient", dnp3::levels::NORMAL, retry, "127.0.0.1", "0.0.0.0", port, nullptr);
    master = channel->AddMaster("master", std::make_shared<JournalHandler>(journal),
                                std::make_shared<JournalApplication>(journal), config);
  }
  // A class scan whose every result lands in the journal as a USER_TASK.
  std::shared_ptr<dnp3::IMasterScan> scan(dnp3::ClassField classes, std::chrono::milliseconds period) {
    return master->AddClassScan(classes, dnp3::TimeDuration::Milliseconds(period.count()));
  }
  // Polls the master's own report until it is online: connected, and a valid fragment arrived.
  bool wait_online(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (master->GetStatistics().online) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  size_t scans_ok(Clock::time_point since) {
    return journal->tasks(MasterTaskType::USER_TASK, TaskCompletion::SUCCESS, since);
  }

  std::shared_ptr<Journal> journal;
  std::unique_ptr<dnp3::DNP3Manager> manager;
  std::shared_ptr<dnp3::IChannel> channel;
  std::shared_ptr<dnp3::IMaster> master;
};

// One simulator for a group of cases, an outstation of its own for each case.
class SimGroup : public ::testing::Test {
 protected:
  static void start_sim(int stations, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--port-count", std::to_string(stations)});
    sim = new sim_harness::SimProcess(std::move(extra));
    ASSERT_TRUE(sim->wait_for("^ready", 10000ms)) << sim->transcript();
    station_count = stations;
  }
  static void TearDownTestSuite() {
    delete sim;
    sim = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(sim, nullptr);
    ASSERT_LT(next_station, station_count);
    station_ = next_station++;
    port_ = sim->port(station_);
  }

  // Runs a stdin command on this case's outstation and waits for its answer.
  void command(const std::string& line) {
    sim->send("@" + std::to_string(station_) + " " + line);
    ASSERT_TRUE(sim->wait_for("^ok ", 5000ms)) << sim->transcript();
  }
  // Lines so far of this case's outstation: "<what> station=N ..." matching `rest` after that.
  size_t lines(const std::string& what, const std::string& rest = "") const {
    const std::regex re("^" + what + " station=" + std::to_string(station_) + " .*" + rest);
    size_t n = 0;
    for (const auto& l : sim->lines()) n += std::regex_search(l, re);
    return n;
  }
  // How many such lines appear during `window`.
  size_t lines_during(std::chrono::milliseconds window, const std::string& what, const std::string& rest = "") const {
    const size_t before = lines(what, rest);
    std::this_thread::sleep_for(window);
    return lines(what, rest) - before;
  }
  // Waits (bounded) for such a line to appear beyond the `seen` there were.
  bool wait_lines(size_t seen, std::chrono::milliseconds timeout, const std::string& what,
                  const std::string& rest = "") const {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (lines(what, rest) > seen) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  static inline sim_harness::SimProcess* sim = nullptr;
  static inline int station_count = 0;
  static inline int next_station = 0;
  int station_ = 0;
  uint16_t port_ = 0;
};

}  // namespace hardening
