// SPDX-License-Identifier: Apache-2.0
#pragma once
// A master session driven by hand: fake time, frames in as hex, frames out recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hex.h"
#include "link/frame_parser.h"
#include "master/master_session.h"
#include "master/master_tasks.h"

namespace dnp3::session_test {

using test_support::hex;
using test_support::to_hex;

// An outstation frame (address 10 to master 1) carrying `apdu` in one transport segment.
inline std::string outstation_frame(std::string_view apdu, uint8_t transport_seq = 0) {
  auto user = hex(apdu);
  user.insert(user.begin(), static_cast<uint8_t>(0xC0 | (transport_seq & 0x3F)));
  return to_hex(link::encode_frame(link::LinkHeader::unconfirmed_user_data(false, 1, 10), user));
}

// The APDU of a single-frame master request (frame hex as sent), transport byte dropped.
inline std::string apdu_of(const std::string& frame_hex) {
  const auto frame = hex(frame_hex);
  std::vector<uint8_t> user;
  for (size_t i = 10; i < frame.size(); i += 18) {
    const size_t n = std::min<size_t>(16, frame.size() - i - 2);
    const auto block = std::span(frame).subspan(i, n);
    user.insert(user.end(), block.begin(), block.end());
  }
  return to_hex(std::span(user).subspan(1));
}

// What the worker thread runs later: a hold's Release or its end, queued as the channel posts them.
using Posted = std::vector<std::function<void(MasterSession&, Millis)>>;

struct QueuedHold final : IConfirmHold {
  QueuedHold(std::shared_ptr<Posted> posted, uint64_t id) : posted(std::move(posted)), id(id) {}
  ~QueuedHold() override {
    if (!released) posted->push_back([id = id](MasterSession& s, Millis now) { s.on_confirm_given_up(id, now); });
  }
  void Release(std::function<void(bool)> done) override {
    released = true;
    posted->push_back([id = id, done](MasterSession& s, Millis now) { s.on_confirm_released(id, done, now); });
  }
  std::shared_ptr<Posted> posted;
  const uint64_t id;
  bool released = false;
};

struct RecordingOutput : ISessionIO {
  std::vector<std::string> sent;
  Millis armed = NEVER;
  int drops = 0;
  // The wall clock: `utc_epoch` plus the hand clock the harness points it at.
  uint64_t utc_epoch = 0;
  const Millis* clock = nullptr;
  uint64_t utc_now() override { return utc_epoch + static_cast<uint64_t>(clock ? *clock : 0); }
  // What the channel does on a failed connection: tell the session the link went down (here from
  // inside the call; the channel posts it, and the session copes with both).
  std::function<void()> on_drop;
  void send(std::vector<uint8_t> frames) override { sent.push_back(to_hex(frames)); }
  void arm_timer(Millis at) override { armed = at; }
  void fail_connection(std::string) override {
    ++drops;
    if (on_drop) on_drop();
  }
  // The line's turn: given while `line_free`; the test hands it over by calling on_timer.
  bool line_free = true;
  bool holds_turn = false;
  bool acquire_turn(int) override { return holds_turn = holds_turn || line_free; }
  void release_turn() override { holds_turn = false; }
  std::shared_ptr<Posted> posted = std::make_shared<Posted>();
  std::shared_ptr<IConfirmHold> hold_confirm(uint64_t id) override { return std::make_shared<QueuedHold>(posted, id); }
  // The frames sent since the last call.
  std::vector<std::string> take() { return std::exchange(sent, {}); }
};

struct RecordingHandler : ISOEHandler {
  struct Batch {
    bool unsolicited = false;
    bool overflow = false;
    std::vector<EventRecord> records;
    int ends_before = 0;  // End() calls before it
  };
  int starts = 0;
  int ends = 0;
  std::vector<Batch> batches;
  std::vector<HeaderInfo> headers;
  std::map<uint16_t, Analog> analogs;
  std::map<uint16_t, Binary> binaries;
  // Holding confirms: the hold of each batch, in order, kept until the test releases or drops it.
  bool holds_confirms = false;
  std::vector<std::shared_ptr<IConfirmHold>> holds;

  void Start() override { ++starts; }
  void End() override { ++ends; }
  void Process(const HeaderInfo& info, const ICollection<Indexed<Analog>>& values) override {
    headers.push_back(info);
    values.ForeachItem([&](const Indexed<Analog>& v) { analogs[v.index] = v.value; });
  }
  void Process(const HeaderInfo& info, const ICollection<Indexed<Binary>>& values) override {
    headers.push_back(info);
    values.ForeachItem([&](const Indexed<Binary>& v) { binaries[v.index] = v.value; });
  }
  void OnEvents(const EventBatch& batch) override {
    batches.push_back({batch.unsolicited, batch.overflow, {batch.records.begin(), batch.records.end()}, ends});
  }
  bool HoldsConfirms() const override { return holds_confirms; }
  int confirms_lost = 0;
  void OnConfirmsLost() override { ++confirms_lost; }
  void OnEvents(const EventBatch& batch, std::shared_ptr<IConfirmHold> hold) override {
    OnEvents(batch);
    holds.push_back(std::move(hold));
  }
};

struct RecordingApp : IMasterApplication {
  std::vector<std::string> events;
  std::vector<TaskInfo> completed;
  void OnOpen() override { events.push_back("open"); }
  void OnClose() override { events.push_back("close"); }
  void OnTaskStart(MasterTaskType type, TaskId) override {
    events.push_back(std::string("start ") + MasterTaskTypeToString(type));
  }
  void OnTaskComplete(const TaskInfo& info) override {
    completed.push_back(info);
    events.push_back(std::string("complete ") + MasterTaskTypeToString(info.type) + " " +
                     TaskCompletionToString(info.result));
  }
  void OnKeepAliveInitiated() override { events.push_back("keep-alive"); }
  void OnKeepAliveSuccess() override { events.push_back("keep-alive ok"); }
  void OnKeepAliveFailure() override { events.push_back("keep-alive failed"); }
};

struct CommandOutcome {
  bool called = false;
  TaskCompletion summary = TaskCompletion::SUCCESS;
  CommandSent sent = CommandSent::NOTHING;
  std::vector<CommandPointResult> points;
};

inline CommandCallbackT record_into(CommandOutcome& out) {
  return [&out](const ICommandTaskResult& r) {
    out.called = true;
    out.summary = r.summary;
    out.sent = r.sent;
    out.points.clear();
    r.ForeachItem([&](const CommandPointResult& p) { out.points.push_back(p); });
  };
}

// Master 1, outstation 10, 2 s response timeout: the settings of the captured traffic.
inline MasterStackConfig capture_config() {
  MasterStackConfig config;
  config.master.responseTimeout = TimeDuration::Seconds(2);
  config.link.LocalAddr = 1;
  config.link.RemoteAddr = 10;
  return config;
}

// The capture's settings without start-up tasks: the first request is the test's own.
inline MasterStackConfig no_startup_config() {
  auto config = capture_config();
  config.master.disableUnsolOnStartup = false;
  config.master.startupIntegrityClassMask = ClassField::None();
  config.master.unsolClassMask = ClassField::None();
  return config;
}

struct RecordingLog : ILogHandler {
  std::vector<std::string> lines;
  void Log(const LogEntry& entry) override { lines.emplace_back(entry.message); }
};

class SessionHarness {
 public:
  explicit SessionHarness(MasterStackConfig config = capture_config(), bool hold_confirms = false)
      : soe(handler(hold_confirms)),
        app(std::make_shared<RecordingApp>()),
        log(std::make_shared<RecordingLog>()),
        session(Logger(log, "master", levels::NORMAL), soe, app, config, out) {
    out.clock = &clock;
  }

  // Feeds the outstation's frames (hex, CRCs included) at time `now`.
  void rx(std::string_view frames_hex, Millis now) {
    const auto bytes = hex(frames_hex);
    clock = std::max(clock, now);
    parser.feed(bytes, [&](const link::Frame& f) { session.on_frame(f.header, f.user_data, now); });
  }
  // Runs every timer the session armed, up to `until`. A timer armed again for the same moment
  // spins: the guard ends the loop and fails the test.
  void advance(Millis until) {
    for (int guard = 0;; ++guard) {
      ASSERT_LT(guard, 10000) << "the session keeps its timer at " << out.armed;
      const Millis wake = out.armed;
      if (wake > until) break;
      clock = std::max(clock, wake);
      session.on_timer(clock);
    }
    clock = until;
  }
  // Runs what holds posted to the worker thread, at `now`.
  void run_posted(Millis now) {
    clock = std::max(clock, now);
    for (auto& f : std::exchange(*out.posted, {})) f(session, now);
  }

  RecordingOutput out;
  std::shared_ptr<RecordingHandler> soe;
  std::shared_ptr<RecordingApp> app;
  std::shared_ptr<RecordingLog> log;
  MasterSession session;
  link::FrameParser parser;
  Millis clock = 0;

 private:
  static std::shared_ptr<RecordingHandler> handler(bool hold_confirms) {
    auto h = std::make_shared<RecordingHandler>();
    h->holds_confirms = hold_confirms;
    return h;
  }
};

}  // namespace dnp3::session_test
