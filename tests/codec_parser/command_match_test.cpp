// SPDX-License-Identifier: Apache-2.0
// Command responses matched against their requests item by item.
#include <gtest/gtest.h>

#include <bit>

#include "app/command_match.h"
#include "hex.h"

using namespace dnp3;
using namespace dnp3::app;
using test_support::hex;

namespace {

using S = CommandPointState;
using C = CommandStatus;

// Checks how match_command_response turns the object bytes of a reply into one result per
// requested point, plus a summary for the whole exchange. points_of flattens a match into Point
// values, so an expected list is compared in one step, order included. Commands come from small
// helpers or inline sets and replies are written as hex. The index qualifier mode is passed along
// because it decides which index width a reply has to use. The later tests cover results built
// without any reply and a reply copied from a built request.
struct Point {
  uint32_t header;
  uint16_t index;
  CommandPointState state;
  CommandStatus status;
  bool operator==(const Point&) const = default;
};

// Copies just the four compared fields and keeps the order of m.points, so a point reported out of
// request order fails the comparison.
std::vector<Point> points_of(const CommandMatch& m) {
  std::vector<Point> out;
  for (const auto& p : m.points) out.push_back({p.headerIndex, p.index, p.state, p.status});
  return out;
}

// LATCH_ON, index 3, count 1, on 100, off 100, qualifier 0x28 (the worked example)
std::vector<CommandHeader> latch_on_3() {
  return {std::vector<IndexedCommand<ControlRelayOutputBlock>>{{ControlRelayOutputBlock(ControlCode::LATCH_ON), 3}}};
}
constexpr auto TWO = IndexQualifierMode::always_two_bytes;
// Stops before the status byte, which the user appends as the last two hex digits: adding "07"
// gives a complete echo with status 7.
constexpr const char* LATCH_ON3_ECHO = "0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 ";

// The summary and the point state are independent. A reply that parses but echoes the wrong index
// still has summary SUCCESS, while its point stays INIT. FAILURE_BAD_RESPONSE is expected for
// bytes that do not parse or that hold a header which cannot belong to a command reply, and then
// even a correct echo earlier in the same reply leaves its point at INIT.
struct Case {
  const char* name;
  const char* response;
  TaskCompletion summary;
  Point point;
};

// One case per line.
// clang-format off
const Case SINGLE_CROB[] = {
    {"echo", "0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00", TaskCompletion::SUCCESS, {0, 3, S::SUCCESS, C::SUCCESS}},
    {"echo with status NOT_SUPPORTED", "0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 04", TaskCompletion::SUCCESS, {0, 3, S::SUCCESS, C::NOT_SUPPORTED}},
    {"echo with an unknown status", "0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 13", TaskCompletion::SUCCESS, {0, 3, S::SUCCESS, C::UNDEFINED}},
    {"on-time 200", "0C 01 28 01 00 03 00 03 01 C8 00 00 00 64 00 00 00 00", TaskCompletion::SUCCESS, {0, 3, S::OPERATE_FAIL, C::UNDEFINED}},
    {"other code", "0C 01 28 01 00 03 00 04 01 64 00 00 00 64 00 00 00 00", TaskCompletion::SUCCESS, {0, 3, S::OPERATE_FAIL, C::UNDEFINED}},
    {"other count", "0C 01 28 01 00 03 00 03 02 64 00 00 00 64 00 00 00 00", TaskCompletion::SUCCESS, {0, 3, S::OPERATE_FAIL, C::UNDEFINED}},
    {"empty response", "", TaskCompletion::SUCCESS, {0, 3, S::INIT, C::UNDEFINED}},
    {"other index", "0C 01 28 01 00 04 00 03 01 64 00 00 00 64 00 00 00 00", TaskCompletion::SUCCESS, {0, 3, S::INIT, C::UNDEFINED}},
    {"1-byte qualifier for a 2-byte request", "0C 01 17 01 03 03 01 64 00 00 00 64 00 00 00 00", TaskCompletion::SUCCESS, {0, 3, S::INIT, C::UNDEFINED}},
    {"analog echo for a CROB", "29 01 28 01 00 03 00 FA 00 00 00 00", TaskCompletion::SUCCESS, {0, 3, S::INIT, C::UNDEFINED}},
    {"more objects than sent", "0C 01 28 02 00 03 00 03 01 64 00 00 00 64 00 00 00 00 04 00 03 01 64 00 00 00 64 00 00 00 00",
     TaskCompletion::SUCCESS, {0, 3, S::INIT, C::UNDEFINED}},
    {"extra header ignored", "0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00  29 01 28 01 00 01 00 FA 00 00 00 00",
     TaskCompletion::SUCCESS, {0, 3, S::SUCCESS, C::SUCCESS}},
    {"measurement header", "0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00  1E 04 00 00 00 05 00",
     TaskCompletion::FAILURE_BAD_RESPONSE, {0, 3, S::INIT, C::UNDEFINED}},
    {"IIN header", "50 01 00 07 07 00", TaskCompletion::FAILURE_BAD_RESPONSE, {0, 3, S::INIT, C::UNDEFINED}},
    {"all-objects header", "0C 01 06", TaskCompletion::FAILURE_BAD_RESPONSE, {0, 3, S::INIT, C::UNDEFINED}},
    {"malformed", "0C 01 28 01 00 03 00 03 01 64 00", TaskCompletion::FAILURE_BAD_RESPONSE, {0, 3, S::INIT, C::UNDEFINED}},
};
// clang-format on

TEST(CommandMatch, SingleCrobCases) {
  for (const auto& c : SINGLE_CROB) {
    SCOPED_TRACE(c.name);
    // Three outcomes are told apart for the sent on-time of 100 (64 00 00 00). The same bytes give
    // S::SUCCESS with the status from the reply, even if that status is a refusal such as 04. C8
    // 00 00 00, an on-time of 200, gives OPERATE_FAIL. A different index, qualifier, object type
    // or a larger count means the object was not echoed at all, so the state stays INIT.
    const auto m = match_command_response(latch_on_3(), TWO, hex(c.response));
    EXPECT_EQ(m.summary, c.summary);
    EXPECT_EQ(points_of(m), std::vector<Point>{c.point});
  }
}

// Echoes compare byte for byte: the raw control code, and value bits that compare equal as numbers
// but differ on the wire (or differ as numbers but not on the wire).
TEST(CommandMatch, EchoesCompareRawBytes) {
  ControlRelayOutputBlock raw5(ControlCode::UNDEFINED);
  // The enum value is UNDEFINED for any code it does not list, so only rawCode can tell 0x05 from
  // 0x06. The first two cases below depend on that difference.
  raw5.rawCode = 0x05;
  const auto crob = [](ControlRelayOutputBlock c) {
    return std::vector<CommandHeader>{std::vector<IndexedCommand<ControlRelayOutputBlock>>{{c, 3}}};
  };
  // Takes the value as a float so that its exact bit pattern reaches the comparison. -0.0f equals
  // 0.0f as a number but travels as 00 00 00 80, while a NaN never equals itself yet 0x7FC00000
  // travels as the same 00 00 C0 7F both ways.
  const auto f32 = [](float v) {
    return std::vector<CommandHeader>{std::vector<IndexedCommand<AnalogOutputFloat32>>{{AnalogOutputFloat32(v), 3}}};
  };
  const struct {
    const char* name;
    std::vector<CommandHeader> sent;
    const char* response;
    CommandPointState state;
  } cases[] = {
      {"same undefined code", crob(raw5), "0C 01 28 01 00 03 00 05 01 64 00 00 00 64 00 00 00 00", S::SUCCESS},
      {"another undefined code", crob(raw5), "0C 01 28 01 00 03 00 06 01 64 00 00 00 64 00 00 00 00", S::OPERATE_FAIL},
      {"queue bit added", crob(ControlRelayOutputBlock(ControlCode::LATCH_ON)),
       "0C 01 28 01 00 03 00 13 01 64 00 00 00 64 00 00 00 00", S::OPERATE_FAIL},
      {"off-time high byte", crob(ControlRelayOutputBlock(ControlCode::LATCH_ON)),
       "0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 01 00", S::OPERATE_FAIL},
      {"-0.0 for 0.0", f32(0.0f), "29 03 28 01 00 03 00 00 00 00 80 00", S::OPERATE_FAIL},
      {"the same NaN", f32(std::bit_cast<float>(0x7FC00000u)), "29 03 28 01 00 03 00 00 00 C0 7F 00", S::SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = match_command_response(c.sent, TWO, hex(c.response));
    // Stops this test before points[0] is read from an empty list.
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].state, c.state);
  }
}

// Pairs reply headers with request headers by position, then objects within each header by
// position. Index 300 does not fit a byte, so the whole first header uses 0x28, also for index 3.
// Its echo holds one object instead of two, which still settles the first point and leaves the
// second at INIT. A short echo is thus accepted in part, unlike one with more objects than were
// sent.
TEST(CommandMatch, HeadersAndObjectsMatchByPosition) {
  // With 1-byte indexes allowed, the header whose indexes all fit a byte goes out with 0x17.
  const std::vector<CommandHeader> set = {
      std::vector<IndexedCommand<ControlRelayOutputBlock>>{{ControlRelayOutputBlock(ControlCode::LATCH_ON), 3},
                                                           {ControlRelayOutputBlock(ControlCode::LATCH_OFF), 300}},
      std::vector<IndexedCommand<AnalogOutputInt16>>{{AnalogOutputInt16(-7), 2}},
      std::vector<IndexedCommand<AnalogOutputFloat32>>{{AnalogOutputFloat32(12.5f), 3}},
      std::vector<IndexedCommand<AnalogOutputDouble64>>{{AnalogOutputDouble64(1.25), 4}},
      std::vector<IndexedCommand<AnalogOutputInt32>>{{AnalogOutputInt32(250), 1}}};

  // CROB header echoes only its first object; float and double echo with statuses; int16 differs;
  // the int32 header is missing.
  const auto m =
      match_command_response(set, IndexQualifierMode::allow_one_byte,
                             hex(std::string(LATCH_ON3_ECHO) + "07"
                                                               "  29 02 17 01 02 F8 FF 00"
                                                               "  29 03 17 01 03 00 00 48 41 00"
                                                               "  29 04 17 01 04 00 00 00 00 00 00 F4 3F 01"));
  EXPECT_EQ(m.summary, TaskCompletion::SUCCESS);
  // Point by point: status byte 07 becomes LOCAL for index 3. Index 300 has no echo. The int16 was
  // sent as -7 (F9 FF) but came back as F8 FF, which is -8, so it fails, and its status stays
  // UNDEFINED although the reply carried 00. The mismatch does not stop the headers after it: 12.5
  // matches 00 00 48 41, and the double matches with status 01, TIMEOUT.
  EXPECT_EQ(points_of(m), (std::vector<Point>{{0, 3, S::SUCCESS, C::LOCAL},
                                              {0, 300, S::INIT, C::UNDEFINED},
                                              {1, 2, S::OPERATE_FAIL, C::UNDEFINED},
                                              {2, 3, S::SUCCESS, C::SUCCESS},
                                              {3, 4, S::SUCCESS, C::TIMEOUT},
                                              {4, 1, S::INIT, C::UNDEFINED}}));
}

TEST(CommandMatch, ResultListsEveryItemInRequestOrder) {
  const std::vector<CommandHeader> set = {
      std::vector<IndexedCommand<AnalogOutputInt32>>{{AnalogOutputInt32(1), 7}, {AnalogOutputInt32(2), 9}}};
  // Without a reply there is nothing to match, so initial_results supplies the points: each
  // requested item is listed as INIT and UNDEFINED, next to a summary that tells why the task
  // ended.
  CommandTaskResult result(TaskCompletion::FAILURE_RESPONSE_TIMEOUT, initial_results(set));
  std::vector<Point> seen;
  result.ForeachItem([&](const CommandPointResult& p) { seen.push_back({p.headerIndex, p.index, p.state, p.status}); });
  EXPECT_EQ(result.summary, TaskCompletion::FAILURE_RESPONSE_TIMEOUT);
  EXPECT_EQ(seen, (std::vector<Point>{{0, 7, S::INIT, C::UNDEFINED}, {0, 9, S::INIT, C::UNDEFINED}}));
}

}  // namespace

namespace {

// An outstation that echoes the request's objects verbatim makes every point succeed, whatever
// the mix of types and qualifiers the request builder chose.
TEST(CommandMatch, VerbatimEchoOfTheBuiltRequestSucceeds) {
  // The indexes sit on both sides of the one-byte limit. 1000 forces two-byte indexes on the first
  // header even when one byte is allowed, 9 fits easily, and 255 is the largest index that still
  // fits.
  const std::vector<CommandHeader> set = {
      std::vector<IndexedCommand<AnalogOutputInt32>>{{AnalogOutputInt32(-5), 0}, {AnalogOutputInt32(7), 1000}},
      std::vector<IndexedCommand<ControlRelayOutputBlock>>{
          {ControlRelayOutputBlock(ControlCode::TRIP_PULSE_ON, 2, 50, 60), 9}},
      std::vector<IndexedCommand<AnalogOutputDouble64>>{{AnalogOutputDouble64(-0.5), 255}}};
  // The same mode has to go to the builder and the matcher. If they differed, the matcher would
  // expect another qualifier than the one in the request and would leave points at INIT.
  for (auto mode : {IndexQualifierMode::allow_one_byte, IndexQualifierMode::always_two_bytes}) {
    const auto request = command_request(0, FunctionCode::DIRECT_OPERATE, set, mode);
    ASSERT_TRUE(request);
    // Skips the application control and function code bytes, as the matcher takes object headers
    // only. The span points into request, which must outlive the call.
    const auto m = match_command_response(set, mode, std::span(*request).subspan(2));
    EXPECT_EQ(m.summary, TaskCompletion::SUCCESS);
    EXPECT_EQ(points_of(m), (std::vector<Point>{{0, 0, S::SUCCESS, C::SUCCESS},
                                                {0, 1000, S::SUCCESS, C::SUCCESS},
                                                {1, 9, S::SUCCESS, C::SUCCESS},
                                                {2, 255, S::SUCCESS, C::SUCCESS}}));
  }
}

}  // namespace
