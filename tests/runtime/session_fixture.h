#pragma once
// A master session driven by hand: fake time, frames in as hex, frames out recorded.
#include <map>
#include <string>
#include <vector>

#include "hex.h"
#include "link/frame_parser.h"
#include "master/master_session.h"
#include "master/master_tasks.h"

namespace dnp3::session_test {

using codec_test::Hex;
using codec_test::ToHex;

struct RecordingOutput : ISessionOutput {
  std::vector<std::string> sent;
  void send(std::vector<uint8_t> frames) override { sent.push_back(ToHex(frames)); }
  // The frames sent since the last call.
  std::vector<std::string> take() { return std::exchange(sent, {}); }
};

struct RecordingHandler : ISOEHandler {
  int starts = 0;
  int ends = 0;
  std::vector<HeaderInfo> headers;
  std::map<uint16_t, Analog> analogs;
  std::map<uint16_t, Binary> binaries;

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
  std::vector<CommandPointResult> points;
};

inline CommandCallbackT record_into(CommandOutcome& out) {
  return [&out](const ICommandTaskResult& r) {
    out.called = true;
    out.summary = r.summary;
    out.points.clear();
    r.ForeachItem([&](const CommandPointResult& p) { out.points.push_back(p); });
  };
}

// Master 1, outstation 10, 2 s response timeout: the settings of the reference captures.
inline MasterStackConfig capture_config() {
  MasterStackConfig config;
  config.master.responseTimeout = TimeDuration::Seconds(2);
  config.link.LocalAddr = 1;
  config.link.RemoteAddr = 10;
  return config;
}

class SessionHarness {
 public:
  explicit SessionHarness(MasterStackConfig config = capture_config())
      : soe(std::make_shared<RecordingHandler>()),
        app(std::make_shared<RecordingApp>()),
        session(Logger(), soe, app, config, out) {}

  // Feeds the outstation's frames (hex, CRCs included) at time `now`.
  void rx(std::string_view hex, Millis now) {
    const auto bytes = Hex(hex);
    parser.Feed(bytes, [&](const link::Frame& f) { session.on_frame(f.header, f.userData, now); });
  }
  // Runs every timer due up to `until`.
  void advance(Millis until) {
    for (int guard = 0; guard < 1000; ++guard) {
      const Millis wake = session.next_wakeup(clock);
      if (wake > until) break;
      clock = std::max(clock, wake);
      session.on_timer(clock);
    }
    clock = until;
  }

  RecordingOutput out;
  std::shared_ptr<RecordingHandler> soe;
  std::shared_ptr<RecordingApp> app;
  MasterSession session;
  link::FrameParser parser;
  Millis clock = 0;
};

}  // namespace dnp3::session_test
