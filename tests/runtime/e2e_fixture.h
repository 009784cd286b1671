// SPDX-License-Identifier: Apache-2.0
#pragma once
// A master on a real manager and channel against the outstation simulator over loopback, with
// handlers that record what the worker thread hands them and let the test wait for it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dnp3stack/dnp3.h"
#include "sim_process.h"
#include "waitable.h"

namespace dnp3::e2e {

using namespace std::chrono_literals;

// Everything the worker thread reported, under one lock; tests wait on predicates over it.
class Recorder : public test_support::Waitable {
 public:
  // Every handler below reports through here, so the thread check and the write it belongs to
  // happen in one locked step and a waiting test sees both or neither.
  template <class F>
  void update(F f) {
    Waitable::update([&] {
      // The flag stays set once raised. It catches a callback made on the thread that built the
      // recorder; it does not compare callback threads with one another.
      if (std::this_thread::get_id() == test_thread_) wrong_thread_ = true;
      f();
    });
  }
  bool wrong_thread() {
    return read([&] { return wrong_thread_; });
  }

  std::vector<ChannelState> states;
  std::vector<HeaderInfo> headers;
  // The point maps keep the latest value for each index, from static and event data alike: a
  // second report for index 3 overwrites the first. Tests that need order or repeats use `records`
  // instead.
  std::map<uint16_t, Analog> analogs;
  std::map<uint16_t, Binary> binaries;
  std::map<uint16_t, Counter> counters;
  std::map<uint16_t, FrozenCounter> frozen;
  std::map<uint16_t, BinaryOutputStatus> bo;
  std::map<uint16_t, AnalogOutputStatus> ao;
  std::map<uint16_t, DoubleBitBinary> dbi;
  std::map<uint16_t, TimeAndInterval> ti;
  int starts = 0;
  int ends = 0;
  std::vector<TaskInfo> tasks;
  std::vector<std::string> events;
  std::vector<EventRecord> records;

 private:
  // Taken when the recorder is constructed, so a MasterRig has to be built on the test's own
  // thread for the check to mean anything.
  std::thread::id test_thread_ = std::this_thread::get_id();
  bool wrong_thread_ = false;
};

class Listener final : public IChannelListener {
 public:
  explicit Listener(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
  void OnStateChange(ChannelState s) override {
    r_->update([&] { r_->states.push_back(s); });
  }

 private:
  std::shared_ptr<Recorder> r_;
};

class Handler final : public ISOEHandler {
 public:
  explicit Handler(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
  void Start() override {
    r_->update([&] { ++r_->starts; });
  }
  void End() override {
    r_->update([&] { ++r_->ends; });
  }
  void Process(const HeaderInfo& i, const ICollection<Indexed<Binary>>& v) override { keep(i, v, r_->binaries); }
  void Process(const HeaderInfo& i, const ICollection<Indexed<DoubleBitBinary>>& v) override { keep(i, v, r_->dbi); }
  void Process(const HeaderInfo& i, const ICollection<Indexed<Analog>>& v) override { keep(i, v, r_->analogs); }
  void Process(const HeaderInfo& i, const ICollection<Indexed<Counter>>& v) override { keep(i, v, r_->counters); }
  void Process(const HeaderInfo& i, const ICollection<Indexed<FrozenCounter>>& v) override { keep(i, v, r_->frozen); }
  void Process(const HeaderInfo& i, const ICollection<Indexed<BinaryOutputStatus>>& v) override { keep(i, v, r_->bo); }
  void Process(const HeaderInfo& i, const ICollection<Indexed<AnalogOutputStatus>>& v) override { keep(i, v, r_->ao); }
  void Process(const HeaderInfo& i, const ICollection<Indexed<TimeAndInterval>>& v) override { keep(i, v, r_->ti); }
  void OnEvents(const EventBatch& batch) override {
    // Copied out, because the test reads the records after this call has returned.
    r_->update([&] { r_->records.insert(r_->records.end(), batch.records.begin(), batch.records.end()); });
  }

 private:
  template <class T>
  void keep(const HeaderInfo& info, const ICollection<Indexed<T>>& values, std::map<uint16_t, T>& into) {
    // Header and values go in under one update: a test woken by a new value also finds the header
    // that brought it, and `headers.back()` belongs to the latest call. If an index occurs twice
    // in one call, the later value wins.
    r_->update([&] {
      r_->headers.push_back(info);
      values.ForeachItem([&](const Indexed<T>& v) { into[v.index] = v.value; });
    });
  }
  std::shared_ptr<Recorder> r_;
};

class Application final : public IMasterApplication {
 public:
  explicit Application(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
  void OnTaskComplete(const TaskInfo& info) override {
    r_->update([&] { r_->tasks.push_back(info); });
  }
  void OnOpen() override {
    r_->update([&] { r_->events.push_back("open"); });
  }
  void OnClose() override {
    r_->update([&] { r_->events.push_back("close"); });
  }
  void OnKeepAliveFailure() override {
    r_->update([&] { r_->events.push_back("keep-alive failed"); });
  }

 private:
  std::shared_ptr<Recorder> r_;
};

struct CommandOutcome {
  bool called = false;
  // Starts as SUCCESS, so it means nothing until `called` is true. After a wait that timed out,
  // the outcome reads SUCCESS with no points, and `points.at(0)` throws.
  TaskCompletion summary = TaskCompletion::SUCCESS;
  std::vector<CommandPointResult> points;
};

// A manager with one channel and one master (master 1, outstation 10) aimed at `port`.
struct MasterRig {
  // The measurement handler the master is given, made for the rig's recorder.
  using HandlerMaker = std::function<std::shared_ptr<ISOEHandler>(std::shared_ptr<Recorder>)>;

  // Leaves the master disabled, so that a test can add scans before it calls `Enable()`.
  explicit MasterRig(uint16_t port, MasterStackConfig config = fast_config(), ChannelRetry retry = fast_retry(),
                     const HandlerMaker& make_handler = nullptr)
      : recorder(std::make_shared<Recorder>()), manager(std::make_unique<DNP3Manager>(1, nullptr)) {
    channel = manager->AddTCPClient("tcpclient", levels::NORMAL, retry, "127.0.0.1", "0.0.0.0", port,
                                    std::make_shared<Listener>(recorder));
    auto soe = make_handler ? make_handler(recorder) : std::make_shared<Handler>(recorder);
    master = channel->AddMaster("master", std::move(soe), std::make_shared<Application>(recorder), config);
  }

  static MasterStackConfig fast_config() {
    MasterStackConfig config;
    // Half a second keeps a command to a silent outstation well inside the 5000 ms that `operate`
    // waits for its callback.
    config.master.responseTimeout = TimeDuration::Milliseconds(500);
    config.master.taskRetryPeriod = TimeDuration::Milliseconds(200);
    config.link.LocalAddr = 1;
    config.link.RemoteAddr = 10;
    return config;
  }
  static ChannelRetry fast_retry() {
    ChannelRetry retry;
    retry.minOpenRetry = TimeDuration::Milliseconds(50);
    retry.maxOpenRetry = TimeDuration::Milliseconds(200);
    return retry;
  }

  // Runs a command and waits for its callback.
  template <class Command>
  CommandOutcome operate(const Command& command, uint16_t index, std::chrono::milliseconds timeout = 5000ms) {
    // Shared with the callback, which may still run after the wait below has given up; a local
    // outcome would be gone by then.
    auto out = std::make_shared<CommandOutcome>();
    master->DirectOperate(command, index, record(out));
    recorder->wait([&] { return out->called; }, timeout);
    // The outcome is copied under the recorder's lock, since the worker thread fills it under that
    // lock. The result of the wait is dropped: callers see a missing callback as `called ==
    // false`.
    return recorder->read([&] { return *out; });
  }
  CommandOutcome operate(const CommandObject& command, uint16_t index, OperateType type) {
    auto out = std::make_shared<CommandOutcome>();
    master->Operate(command, index, type, record(out));
    recorder->wait([&] { return out->called; }, 5000ms);
    return recorder->read([&] { return *out; });
  }
  CommandCallbackT record(const std::shared_ptr<CommandOutcome>& out) {
    // Holds the recorder and the outcome by shared pointer and nothing of the rig, so it stays
    // valid however late it runs.
    return [r = recorder, out](const ICommandTaskResult& result) {
      r->update([&] {
        out->summary = result.summary;
        result.ForeachItem([&](const CommandPointResult& p) { out->points.push_back(p); });
        out->called = true;
      });
    };
  }

  // Counts successful start-up polls since the recorder was made, not since the last call. After
  // an outstation restart, ask for 2 to wait for one more than the first. Failed polls are passed
  // over, and the result is false on timeout.
  bool integrity_done(size_t count = 1) {
    return recorder->wait([&] {
      size_t n = 0;
      for (const auto& t : recorder->tasks)
        n += t.type == MasterTaskType::STARTUP_INTEGRITY_POLL && t.result == TaskCompletion::SUCCESS;
      return n >= count;
    });
  }

  // Members are destroyed in reverse order: the master and channel handles go first, then the
  // manager, and the rig's reference to the recorder last.
  std::shared_ptr<Recorder> recorder;
  std::unique_ptr<DNP3Manager> manager;
  std::shared_ptr<IChannel> channel;
  std::shared_ptr<IMaster> master;
};

}  // namespace dnp3::e2e
