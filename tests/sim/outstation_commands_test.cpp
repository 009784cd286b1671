// SPDX-License-Identifier: Apache-2.0
// How the outstation answers commands: select-before-operate as DNP3 has it, and outputs that take
// only TRIP and CLOSE pulses.
#include <gtest/gtest.h>

#include "hex.h"
#include "outstation/outstation.h"

namespace {

using namespace dnp3::outstation;
using test_support::hex;
using test_support::to_hex;
using namespace std::chrono_literals;

// CROB objects (qualifier 0x28) of index 3, status byte last.
constexpr const char* LATCH_ON_3 = "0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00";
// After the index comes the control code 01 for a pulse, then a count of 1 and the on-time E8 03
// 00 00, which is 1000 ms with the low byte first.
constexpr const char* PULSE_ON_3 = "0C 01 28 01 00 03 00 01 01 E8 03 00 00 00 00 00 00 00";
// Code 81 is the pulse 01 with the trip bits 80 added; the close below adds 40 instead.
constexpr const char* TRIP_3 = "0C 01 28 01 00 03 00 81 01 E8 03 00 00 00 00 00 00 00";
constexpr const char* CLOSE_3 = "0C 01 28 01 00 03 00 41 01 E8 03 00 00 00 00 00 00 00";
// Group 41 variation 3, index 2. The bytes 00 00 48 41 are the float 0x41480000, low byte first,
// which is 12.5.
constexpr const char* AO_FLOAT_2 = "29 03 28 01 00 02 00 00 00 48 41 00";

// An outstation with a log recorder and a clock set by hand. Member order matters: the recorder's
// list is declared before the outstation, so it exists by the time the outstation is built with a
// callback that appends to it.
struct Device {
  explicit Device(bool trip_close = false) : outstation(config(), database(trip_close), record()) {
    outstation.open(start);
    // Throws away whatever opening the connection queued, so that the first request finds only its
    // own answer.
    outstation.take_output();
  }
  static OutstationConfig config() {
    OutstationConfig c;
    // Unsolicited messages would mix with the answers and upset the check for a single output in
    // request().
    c.unsolicited = false;
    return c;
  }
  static Database database(bool trip_close) {
    auto db = default_database();
    // Only index 3 gets the restriction, which leaves the other outputs for comparison.
    db.of(PointKind::BINARY_OUTPUT)[3].trip_close_only = trip_close;
    return db;
  }
  Outstation::Log record() {
    return [this](std::string_view what, const std::string& details) {
      if (what == "command") commands.push_back(details);
    };
  }
  // Sends a request (control with sequence, function, objects) `after` the start; returns the
  // answer's status byte, or -1 without an answer.
  int request(uint8_t seq, uint8_t function, const char* objects, std::chrono::milliseconds after = 0ms) {
    auto apdu = hex(objects);
    // 0xC0 marks the fragment as both first and last, and the low four bits carry the sequence
    // number, so seq 2 gives 0xC2. Sequence numbers must stay below 16.
    apdu.insert(apdu.begin(), {static_cast<uint8_t>(0xC0 | seq), function});
    // Time is passed in rather than read from a clock, which lets a test reach the 10-second limit
    // to the millisecond without waiting.
    outstation.receive(apdu, start + after);
    const auto out = outstation.take_output();
    if (out.empty()) return -1;
    // These are EXPECT checks because the ASSERT forms only work in functions that return void.
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].apdu[0] & 0x0F, seq);
    // The answer repeats the command object, whose last byte is the status. This holds only for
    // requests that carry a single object.
    return out[0].apdu.back();
  }
  double value(PointKind kind, size_t index) const { return outstation.database().of(kind)[index].value; }

  Outstation::Clock::time_point start{};
  std::vector<std::string> commands;
  Outstation outstation;
};

constexpr uint8_t SELECT = 0x03;
constexpr uint8_t OPERATE = 0x04;
constexpr uint8_t DIRECT_OPERATE = 0x05;
constexpr uint8_t DIRECT_OPERATE_NR = 0x06;
constexpr int SUCCESS = 0, TIMEOUT = 1, NO_SELECT = 2, NOT_SUPPORTED = 4;

// An OPERATE succeeds only with the same objects as the SELECT, the next sequence number and less
// than 10 seconds between them: 9999 ms passes and 10000 ms is a timeout. Every row uses a new
// device, so no selection leaks into the next one.
TEST(OutstationCommands, SelectBeforeOperate) {
  struct Case {
    const char* name;
    bool select;                  // a SELECT of LATCH_ON at index 3, seq 1, first
    uint8_t operate_seq;          // the OPERATE's sequence number
    const char* operate_objects;  // what the OPERATE carries
    std::chrono::milliseconds operate_at;
    int status;  // the OPERATE's answer
  };
  const std::vector<Case> cases = {
      {"selected", true, 2, LATCH_ON_3, 9999ms, SUCCESS},
      {"no select", false, 2, LATCH_ON_3, 0ms, NO_SELECT},
      {"select timed out", true, 2, LATCH_ON_3, 10000ms, TIMEOUT},
      {"other objects", true, 2, PULSE_ON_3, 0ms, NO_SELECT},
      {"not the next sequence", true, 3, LATCH_ON_3, 0ms, NO_SELECT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device d;
    // Has index 3 answer with status 0, so that any refusal comes from the selection rules.
    d.outstation.set_answer(PointKind::BINARY_OUTPUT, 3, 0, std::nullopt);
    const double before = d.value(PointKind::BINARY_OUTPUT, 3);
    if (c.select) {
      EXPECT_EQ(d.request(1, SELECT, LATCH_ON_3), SUCCESS);
      EXPECT_EQ(d.value(PointKind::BINARY_OUTPUT, 3), before) << "a select changes nothing";
    }
    // A failed OPERATE uses up the selection too: after the timeout row the repeat below gets
    // NO_SELECT, not a second TIMEOUT.
    EXPECT_EQ(d.request(c.operate_seq, OPERATE, c.operate_objects, c.operate_at), c.status);
    EXPECT_EQ(d.value(PointKind::BINARY_OUTPUT, 3), c.status == SUCCESS ? 1.0 : before);
    // A selection serves one OPERATE only.
    EXPECT_EQ(d.request(static_cast<uint8_t>(c.operate_seq + 1), OPERATE, c.operate_objects, c.operate_at), NO_SELECT);
  }
}

TEST(OutstationCommands, RefusedSelectSelectsNothing) {
  Device d;
  d.outstation.set_answer(PointKind::BINARY_OUTPUT, 3, 7, std::nullopt);  // LOCAL
  EXPECT_EQ(d.request(1, SELECT, LATCH_ON_3), 7);
  // With the point accepting commands again, the refusal that follows can only mean that the
  // earlier SELECT was not kept.
  d.outstation.set_answer(PointKind::BINARY_OUTPUT, 3, 0, std::nullopt);
  EXPECT_EQ(d.request(2, OPERATE, LATCH_ON_3), NO_SELECT);
}

TEST(OutstationCommands, TripCloseOutputTakesOnlyTripAndClosePulses) {
  Device d(true);
  d.outstation.set_answer(PointKind::BINARY_OUTPUT, 3, 0, std::nullopt);
  EXPECT_EQ(d.request(1, DIRECT_OPERATE, LATCH_ON_3), NOT_SUPPORTED);
  EXPECT_EQ(d.request(2, DIRECT_OPERATE, PULSE_ON_3), NOT_SUPPORTED);
  EXPECT_EQ(d.request(3, SELECT, LATCH_ON_3), NOT_SUPPORTED);
  // Sequence 4 follows the SELECT at 3 with the same objects, so it would have passed had that
  // SELECT been accepted.
  EXPECT_EQ(d.request(4, OPERATE, LATCH_ON_3), NO_SELECT);
  // A close pulse leaves the output at 1 and a trip pulse at 0, so the value shows which of them
  // was carried out.
  EXPECT_EQ(d.request(5, DIRECT_OPERATE, CLOSE_3), SUCCESS);
  EXPECT_EQ(d.value(PointKind::BINARY_OUTPUT, 3), 1.0);
  EXPECT_EQ(d.request(6, SELECT, TRIP_3), SUCCESS);
  EXPECT_EQ(d.request(7, OPERATE, TRIP_3), SUCCESS);
  EXPECT_EQ(d.value(PointKind::BINARY_OUTPUT, 3), 0.0);
  // Other outputs are not affected.
  EXPECT_EQ(d.request(8, DIRECT_OPERATE, "0C 01 28 01 00 00 00 03 01 64 00 00 00 64 00 00 00 00"), SUCCESS);
  // Entry 5 belongs to the sixth request, the SELECT of the trip: each request logs one line,
  // refused ones included.
  EXPECT_EQ(d.commands.at(5),
            "func=SELECT kind=crob index=3 code=TRIP_PULSE_ON count=1 on=1000 off=0 value=0 "
            "status=SUCCESS");
}

TEST(OutstationCommands, CommandLinesShowTheAnalogTypeAndValue) {
  Device d;
  // This function asks for no response, hence -1. The value and the log line are the only evidence
  // that the command was carried out.
  EXPECT_EQ(d.request(1, DIRECT_OPERATE_NR, AO_FLOAT_2), -1);
  EXPECT_DOUBLE_EQ(d.value(PointKind::ANALOG_OUTPUT, 2), 12.5);
  EXPECT_EQ(d.commands.at(0),
            "func=DIRECT_OPERATE_NR kind=ao index=2 variation=3 value=12.5 status=SUCCESS type=float");
}

}  // namespace
