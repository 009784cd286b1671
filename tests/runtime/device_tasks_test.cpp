// SPDX-License-Identifier: Apache-2.0
// Time synchronisation, counter freeze and restart, on the session's hand clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "captures_present.h"
#include "master/device_tasks.h"
#include "session_fixture.h"

namespace dnp3::session_test {
namespace {

constexpr uint64_t EPOCH = 1797436396212;  // the master's wall clock at hand-clock 0

MasterStackConfig sync_config(TimeSyncMode mode) {
  auto config = capture_config();
  config.master.disableUnsolOnStartup = false;
  config.master.startupIntegrityClassMask = ClassField::None();
  config.master.unsolClassMask = ClassField::None();
  config.master.timeSyncMode = mode;
  return config;
}

uint8_t seq_of(const std::string& apdu) { return static_cast<uint8_t>(hex(apdu)[0] & 0x0F); }
uint8_t function_of(const std::string& apdu) { return hex(apdu)[1]; }

std::string response(uint8_t seq, std::string_view iin, std::string_view objects = "") {
  char head[16];
  std::snprintf(head, sizeof head, "%02X 81 ", 0xC0 | seq);
  return outstation_frame(std::string(head) + std::string(iin) + " " + std::string(objects));
}

uint64_t time48_at(const std::vector<uint8_t>& bytes, size_t at) {
  uint64_t t = 0;
  for (size_t i = 0; i < 6; ++i) t |= uint64_t{bytes[at + i]} << (8 * i);
  return t;
}

std::string g52v2(uint16_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "34 02 07 01 %02X %02X", ms & 0xFF, ms >> 8);
  return buf;
}

// An outstation at the end of a symmetric link: each request arrives `one_way` ms after it left,
// each answer as long again after it left. Its clock starts an hour off and follows the writes.
struct LinkedOutstation {
  Millis one_way = 0;
  Millis turnaround = 0;
  int64_t offset = int64_t{-3600} * 1000;  // its clock minus the true time (the master's wall clock)
  uint64_t recorded_true = 0;              // the true time RECORD_CURRENT_TIME arrived
  bool need_time = true;

  // Answers every request the master sent; returns false when it sent none.
  bool serve(SessionHarness& h) {
    const auto sent = h.out.take();
    if (sent.empty()) return false;
    for (const auto& frame : sent) {
      const auto apdu = apdu_of(frame);
      const Millis arrival = h.clock + one_way;
      const uint64_t true_time = EPOCH + static_cast<uint64_t>(arrival);
      std::string objects;
      Millis answer_after = 0;
      switch (function_of(apdu)) {
        case 0x18: recorded_true = true_time; break;
        case 0x17:
          answer_after = turnaround;
          objects = g52v2(static_cast<uint16_t>(turnaround));
          break;
        case 0x02: {
          const auto bytes = hex(apdu);
          const uint64_t written = time48_at(bytes, 6);
          // g50v3 says what the clock read when the recorded request arrived.
          const uint64_t then = bytes[3] == 3 ? recorded_true : true_time;
          offset = static_cast<int64_t>(written) - static_cast<int64_t>(then);
          need_time = false;
          break;
        }
        default: break;
      }
      h.rx(response(seq_of(apdu), need_time ? "10 00" : "00 00", objects), arrival + answer_after + one_way);
    }
    return true;
  }
};

struct SyncCase {
  TimeSyncMode mode;
  Millis one_way;
  Millis turnaround;
  int64_t max_error;  // how far off the outstation's clock may end
  std::optional<int64_t> delay;
};

TEST(TimeSync, EachMethodClearsNeedTimeWithinItsAccuracyBound) {
  const SyncCase cases[] = {
      // LAN and a plain write assume no link delay: the outstation ends as far off as one way takes.
      {TimeSyncMode::LAN, 0, 0, 0, std::nullopt},
      {TimeSyncMode::LAN, 3, 0, 3, std::nullopt},
      {TimeSyncMode::Write, 4, 0, 4, std::nullopt},
      // Non-LAN measures the delay and writes it in: only a rounding millisecond is left.
      {TimeSyncMode::NonLAN, 150, 0, 1, 150},
      {TimeSyncMode::NonLAN, 150, 40, 1, 150},
      {TimeSyncMode::NonLAN, 7, 3, 1, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    SCOPED_TRACE(c.one_way);
    SessionHarness h(sync_config(c.mode));
    h.out.utc_epoch = EPOCH;
    h.session.on_link_up(1000);
    LinkedOutstation station;
    station.one_way = c.one_way;
    station.turnaround = c.turnaround;
    // An unsolicited null response (no confirm asked) shows NEED_TIME.
    h.rx(outstation_frame("D0 82 10 00"), 1000);
    for (int guard = 0; guard < 10 && station.serve(h); ++guard) {
    }
    EXPECT_FALSE(station.need_time);
    EXPECT_LE(std::abs(station.offset), c.max_error);
    const auto stats = h.session.stats()->snapshot();
    EXPECT_EQ(stats.lastTimeSyncResult, TaskCompletion::SUCCESS);
    EXPECT_EQ(stats.lastTimeSyncMethod, c.mode);
    EXPECT_EQ(stats.lastTimeSyncDelayMs, c.delay);
  }
}

// The captured master's start-up against an outstation reporting NEED_TIME, up to enabling
// unsolicited responses after the time write: frames from frames.jsonl, replayed with the wall clock the captured
// master had.
struct CapturedFrame {
  int packet;
  bool from_master;
  std::string hex;
};

// The text of a string or number member `"key": ...` of one JSON line ("" when absent).
std::string member(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\": ");
  if (at == std::string::npos) return "";
  size_t begin = at + key.size() + 4;
  const bool quoted = line[begin] == '"';
  begin += quoted;
  const auto end = line.find_first_of(quoted ? "\"" : ",}", begin);
  return line.substr(begin, end - begin);
}

std::vector<CapturedFrame> captured_frames(const std::string& capture, int last_exchange) {
  std::ifstream in(std::string(CAPTURES_DIR) + "/frames.jsonl");
  std::vector<CapturedFrame> out;
  std::string line;
  while (std::getline(in, line)) {
    if (member(line, "capture") != capture || std::stoi(member(line, "exchange")) > last_exchange) continue;
    out.push_back({std::stoi(member(line, "packet")), member(line, "direction") == "master_to_outstation",
                   to_hex(hex(member(line, "frame_hex")))});
  }
  // Listed by exchange; the wire order is the packets'.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.packet < b.packet; });
  return out;
}

TEST(TimeSync, StartUpWithNeedTimeMatchesTheCapturesByteForByte) {
  REQUIRE_CAPTURES(std::filesystem::exists(CAPTURES_DIR "/frames.jsonl"), CAPTURES_DIR "/frames.jsonl");
  struct Capture {
    const char* file;
    TimeSyncMode mode;
    uint64_t utc;  // the captured master's clock when it sent the time sync's first request
  };
  for (const auto& capture : {Capture{"timesync-lan.pcap", TimeSyncMode::LAN, 1797436396212},
                              Capture{"timesync-nonlan.pcap", TimeSyncMode::NonLAN, 1797436417120}}) {
    SCOPED_TRACE(capture.file);
    const auto frames = captured_frames(capture.file, 8);
    ASSERT_EQ(frames.size(), 15u);
    auto config = capture_config();
    config.master.timeSyncMode = capture.mode;
    SessionHarness h(config);
    h.out.utc_epoch = capture.utc;
    h.session.on_link_up(0);
    std::vector<std::string> expected;
    for (const auto& frame : frames) {
      if (frame.from_master) expected.push_back(frame.hex);
      else h.rx(frame.hex, 0);
    }
    EXPECT_EQ(h.out.take(), expected);
    EXPECT_EQ(h.session.stats()->snapshot().lastTimeSyncResult, TaskCompletion::SUCCESS);
  }
}

// An outstation that refuses or ignores the time sync while every answer keeps showing NEED_TIME:
// the master retries with a growing pause instead of at every answer.
TEST(TimeSync, AFailingSyncIsPacedNotLooped) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "unanswered" : "refused");
    SessionHarness h(sync_config(TimeSyncMode::LAN));
    auto scan = make_class_read_task(ClassField(ClassField::CLASS_1), TaskConfig::Default());
    scan->period = 1000;
    h.session.add_recurring(scan, 0);
    h.session.on_link_up(0);
    int records = 0;
    for (Millis now = 0; now <= 60000; now += 100) {
      h.advance(now);
      for (const auto& frame : h.out.take()) {
        const auto apdu = apdu_of(frame);
        const bool record = function_of(apdu) == 0x18;
        records += record;
        if (record && silent) continue;
        h.rx(response(seq_of(apdu), record ? "10 01" : "10 00"), now);
      }
    }
    // Every scan's answer asks again; the pauses double from the retry period: 0, 5, 15, 35 s.
    EXPECT_GE(records, 3);
    EXPECT_LE(records, 5);
    EXPECT_NE(h.session.stats()->snapshot().lastTimeSyncResult, TaskCompletion::SUCCESS);
  }
}

TEST(DeviceTasks, FreezeRequestsAndTheUnansweredForms) {
  struct Case {
    FreezeType type;
    const char* request;
    bool answered;
  };
  const Case cases[] = {
      {FreezeType::IMMED_FREEZE, "C0 07 14 00 06", true},
      {FreezeType::IMMED_FREEZE_NR, "C0 08 14 00 06", false},
      {FreezeType::FREEZE_CLEAR, "C0 09 14 00 06", true},
      {FreezeType::FREEZE_CLEAR_NR, "C0 0A 14 00 06", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    SessionHarness h(sync_config(TimeSyncMode::None));
    h.session.on_link_up(0);
    std::optional<TaskCompletion> result;
    h.session.submit(make_freeze_task(
                         c.type, [&](TaskCompletion r) { result = r; }, TaskConfig::Default()),
                     0);
    auto sent = h.out.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(apdu_of(sent[0]), c.request);
    EXPECT_EQ(result.has_value(), !c.answered);
    if (c.answered) h.rx(response(0, "00 00"), 10);
    EXPECT_EQ(result, TaskCompletion::SUCCESS);
    // The next request takes the next sequence number either way.
    h.session.submit(make_class_read_task(ClassField(ClassField::CLASS_1), TaskConfig::Default()), 20);
    sent = h.out.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(seq_of(apdu_of(sent[0])), 1);
  }
  // A refusal fails the task.
  SessionHarness h(sync_config(TimeSyncMode::None));
  h.session.on_link_up(0);
  std::optional<TaskCompletion> result;
  h.session.submit(make_freeze_task(
                       FreezeType::IMMED_FREEZE, [&](TaskCompletion r) { result = r; }, TaskConfig::Default()),
                   0);
  h.rx(response(0, "00 01"), 10);
  EXPECT_EQ(result, TaskCompletion::FAILURE_BAD_RESPONSE);
}

TEST(DeviceTasks, RestartOutcomes) {
  struct Case {
    const char* name;
    RestartType type;
    const char* request;
    const char* answer;  // IIN and objects
    TaskCompletion summary;
    Millis delay;
  };
  const Case cases[] = {
      {"fine delay", RestartType::COLD, "C0 0D", "00 00 34 02 07 01 D0 07", TaskCompletion::SUCCESS, 2000},
      {"coarse delay", RestartType::WARM, "C0 0E", "00 00 34 01 07 01 03 00", TaskCompletion::SUCCESS, 3000},
      // timesync-lan.pcap exchange 13: an outstation without the function.
      {"not supported", RestartType::COLD, "C0 0D", "00 01", TaskCompletion::FAILURE_BAD_RESPONSE, 0},
      {"no delay object", RestartType::COLD, "C0 0D", "00 00", TaskCompletion::FAILURE_BAD_RESPONSE, 0},
      {"two delays", RestartType::COLD, "C0 0D", "00 00 34 02 07 02 01 00 01 00", TaskCompletion::FAILURE_BAD_RESPONSE,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h(sync_config(TimeSyncMode::None));
    h.session.on_link_up(0);
    std::optional<RestartResult> result;
    h.session.submit(make_restart_task(
                         c.type, [&](const RestartResult& r) { result = r; }, TaskConfig::Default()),
                     0);
    auto sent = h.out.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(apdu_of(sent[0]), c.request);
    h.rx(response(0, c.answer), 10);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->summary, c.summary);
    EXPECT_EQ(result->delay.GetMilliseconds(), c.delay);
  }
}

// After the restart's delay the master does what IIN1.7 asks: clear it, poll, enable unsolicited.
// Before that nothing leaves, however due a scan is.
TEST(DeviceTasks, NothingIsSentDuringTheRestartDelayThenTheRestartIsHandled) {
  auto config = capture_config();
  config.master.disableUnsolOnStartup = false;
  SessionHarness h(config);
  h.session.on_link_up(0);
  // The start-up integrity poll and enable unsolicited first.
  for (int step = 0; step < 2; ++step) {
    const auto sent = h.out.take();
    ASSERT_EQ(sent.size(), 1u);
    h.rx(response(seq_of(apdu_of(sent[0])), "00 00"), 0);
  }
  auto scan = make_class_read_task(ClassField(ClassField::CLASS_1), TaskConfig::Default());
  scan->period = 500;
  h.session.add_recurring(scan, 0, 500);
  h.session.submit(make_restart_task(RestartType::COLD, {}, TaskConfig::Default()), 100);
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  h.rx(response(seq_of(apdu_of(sent[0])), "00 00", g52v2(2000)), 110);
  h.advance(2109);
  EXPECT_TRUE(h.out.take().empty());
  h.advance(2110);
  sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]).substr(3), "02 50 01 00 07 07 00");
}

}  // namespace
}  // namespace dnp3::session_test
