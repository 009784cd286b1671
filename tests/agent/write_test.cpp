// SPDX-License-Identifier: Apache-2.0
#include <cmath>

#include "agent/write_values.h"
#include "agent_fixture.h"
#include "dnp3/command_outcome.h"

using namespace std::chrono_literals;

namespace {

// Sends whole write requests with plain values through the agent to a fake stack. Binary output 3
// and analog output 1 can be commanded, and binary output 4 is known but offline. Every other
// index stays unreported, which the tests for refused points rely on.
class Write : public AgentFixture {
 protected:
  Write() {
    PointTables& t = tables();
    report(t.binary_output_status, 3, 0x81, true);
    report(t.binary_output_status, 4, 0x02, false);  // not online
    report(t.analog_output_status, 1, 0x01, 0.0);
  }

  // The points are pasted in as JSON text, so a test can write values that a typed helper could
  // not carry, such as -0.0 or null.
  std::string write(const std::string& points) {
    return ask(R"({"op": "write", "oid": 1, "params": {"points": )" + points + "}}");
  }

  using Operate = FakeStack::Operated;
};

// The entry for a single point, not a complete reply. Tests paste it under an index of the reply
// they expect.
const char* not_online =
    R"({"status": "ERROR", "message": "Point not written", "detail": "The specified point is not online"})";

}  // namespace

TEST_F(Write, ALatchOnGoesOutAndWaitsTwoSeconds) {
  EXPECT_EQ(write(R"({"bo": {"3": true}})"), R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})");
  EXPECT_EQ(stack_->operated, (std::vector<Operate>{{"LATCH_ON", 3, 0}}));
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{2s}));
}

// The reply is the params object of the request with each value replaced by its outcome. A member
// the agent does not use, like tag, therefore comes back as it was sent.
TEST_F(Write, AnAnalogOutputGetsA32BitIntegerAndTheWholeParamsComeBack) {
  EXPECT_EQ(ask(R"({"op": "write", "oid": 1, "params": {"tag": "x", "points": {"ao": {"1": 250}}}})"),
            R"({"params": {"tag": "x", "points": {"ao": {"1": {"status": "SUCCESS"}}}}})");
  EXPECT_EQ(stack_->operated, (std::vector<Operate>{{"AO32", 1, 250}}));
}

// A number counts only when it equals 1 or 0, so 1.0 latches on and -0.0, which equals zero,
// latches off. 2 and 0.5 are refused and not taken as true, and so are the texts "true" and
// "false".
TEST_F(Write, BinaryValuesLatchOnlyWhenTheirMeaningIsClear) {
  const std::pair<const char*, const char*> latched[] = {{"true", "LATCH_ON"}, {"1", "LATCH_ON"},
                                                         {"1.0", "LATCH_ON"},  {"false", "LATCH_OFF"},
                                                         {"0", "LATCH_OFF"},   {"-0.0", "LATCH_OFF"}};
  for (const auto& [value, code] : latched) {
    stack_->operated.clear();
    EXPECT_EQ(write(std::string(R"({"bo": {"3": )") + value + "}}"),
              R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})");
    EXPECT_EQ(stack_->operated, (std::vector<Operate>{{code, 3, 0}})) << value;
  }
  stack_->operated.clear();
  waits_.clear();
  for (const char* value : {R"("true")", R"("false")", "null", "2", "0.5", "[1]"}) {
    EXPECT_EQ(write(std::string(R"({"bo": {"3": )") + value + "}}"),
              R"({"params": {"points": {"bo": {"3": {"status": "ERROR", "message": "Point not written", )"
              R"("detail": "The value of a binary output must be true or false"}}}}})")
        << value;
  }
  // Checked once for all the refused values: a single command or wait from any of them fails here.
  EXPECT_TRUE(stack_->operated.empty());
  EXPECT_TRUE(waits_.empty());
}

// Numbers lose their fraction towards zero, so 12.7 gives 12 and -3.9 gives -3. The cut comes
// before the limit: 2147483647.9 still fits, 2147483648 does not. Texts are stricter: one optional
// sign and digits, nothing else, so "4.5" and " 4" give nothing.
TEST(AnalogInteger, ConvertsNumbersBooleansAndDecimalTextsWithin32Bits) {
  // NaN, Infinity and 1e300 must be refused before any cast, because converting a double outside
  // the range of an integer is undefined. 18446744073709551615 is the largest uint64_t and would
  // become -1 if it were simply narrowed to 32 bits.
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"250", 250},
      {"12.7", 12},
      {"-3.9", -3},
      {"true", 1},
      {"false", 0},
      {R"("42")", 42},
      {R"("-7")", -7},
      {R"("+7")", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483647.9", INT32_MAX},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"1e300", std::nullopt},
      {"NaN", std::nullopt},
      {"Infinity", std::nullopt},
      {R"("4.5")", std::nullopt},
      {R"(" 4")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("-")", std::nullopt},
      {R"("+-4")", std::nullopt},
      {R"("99999999999999999999")", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = json::parse(text);
    ASSERT_TRUE(std::holds_alternative<json::Value>(parsed)) << text;
    EXPECT_EQ(analog_integer(std::get<json::Value>(parsed)), expected) << text;
  }
}

TEST_F(Write, AnAnalogValueThatDoesNotConvertCommandsNothing) {
  // Point 1 is online, so only the value stops this write. The last piece of the expected text
  // needs the delimiter x, because it contains a parenthesis followed by a quote, which would end
  // a plain raw string.
  EXPECT_EQ(write(R"({"ao": {"1": "abc"}})"),
            R"({"params": {"points": {"ao": {"1": {"status": "ERROR", "message": "Point not written", )"
            R"("detail": "The value of an analog output must be an integer from -2147483648 to 2147483647 )"
            R"x((a number, true, false or a decimal text)"}}}}})x");
  EXPECT_TRUE(stack_->operated.empty());
}

// The online check comes before the conversion: "abc" for analog output 2 is answered with "not
// online", while the same text for point 1 gets the detail about its value. -1 is a decimal
// integer and so only not online, but x is no index at all.
TEST_F(Write, PointsNotOnlineAreNotCommandedAndCostNoWait) {
  // Reported with flags 2, never reported, an index no point can have, a value never converted.
  EXPECT_EQ(write(R"({"bo": {"4": true, "5": true, "-1": true}, "ao": {"2": "abc"}})"),
            std::string(R"({"params": {"points": {"bo": {"4": )") + not_online + R"(, "5": )" + not_online +
                R"(, "-1": )" + not_online + R"(}, "ao": {"2": )" + not_online + "}}}}");
  EXPECT_EQ(write(R"({"bo": {"x": true}})"),
            R"({"params": {"points": {"bo": {"x": {"status": "ERROR", "message": "Point not written", )"
            R"("detail": "The point index must be a decimal integer"}}}}})");
  EXPECT_TRUE(stack_->operated.empty());
  EXPECT_TRUE(waits_.empty());
}

// Points are handled in the order of the request. A read-only point that comes last makes its
// error the whole reply; one that comes earlier is an entry among the others.
TEST_F(Write, ReadOnlyGroupsAndTheLastPointDecides) {
  const std::string read_only = R"({"status": "ERROR", "message": "Data point not written", )"
                                R"("detail": "Data point of type ai is a read-only point"})";
  EXPECT_EQ(write(R"({"ai": {"0": 5}})"), read_only);
  EXPECT_TRUE(stack_->operated.empty());

  // The latch has already gone out when the read-only point is reached, so one command is recorded
  // although the reply shows only the error.
  EXPECT_EQ(write(R"({"bo": {"3": true}, "ai": {"0": 5}})"), read_only);
  EXPECT_EQ(stack_->operated.size(), 1u);

  EXPECT_EQ(write(R"({"ai": {"0": 5}, "bo": {"3": true}})"),
            R"({"params": {"points": {"ai": {"0": )" + read_only + R"(}, "bo": {"3": {"state": "SUCCESS"}}}}})");
  // The list was not cleared after the write before, so 2 means one more command.
  EXPECT_EQ(stack_->operated.size(), 2u);

  // An empty group has no last point to decide the reply, which leaves the general error.
  EXPECT_EQ(write(R"({"bo": {}})"), R"({"status": "ERROR", "message": "Internal error: no response"})");
}

TEST_F(Write, EachOutcomeHasItsRow) {
  stack_->status = dnp3::CommandStatus::NOT_SUPPORTED;
  EXPECT_EQ(write(R"({"ao": {"1": 7}})"),
            R"({"params": {"points": {"ao": {"1": {"status": "NOT_SUPPORTED", "message": "Incorrect command", )"
            R"("detail": "Data point changed but not supported"}}}}})");

  // NOT_SUPPORTED is still set from the write above. With OPERATE_FAIL the point state decides
  // instead, and the error is the whole reply.
  stack_->state = dnp3::CommandPointState::OPERATE_FAIL;
  EXPECT_EQ(write(R"({"bo": {"3": false}})"), R"({"status": "ERROR", "message": "Error", "detail": "OPERATE_FAIL"})");

  // An error entry stays in the reply when a later point decides on success.
  stack_->state = dnp3::CommandPointState::SUCCESS;
  stack_->status = dnp3::CommandStatus::SUCCESS;
  // Point 3 now gets no answer, and its entry is an error without a detail. Point 4 is refused as
  // not online, which is reported inside params, so both entries are returned.
  stack_->silent = true;
  EXPECT_EQ(write(R"({"bo": {"3": true, "4": true}})"),
            std::string(R"({"params": {"points": {"bo": {"3": {"status": "ERROR", "message": "Error"}, "4": )") +
                not_online + "}}}}");
}

// last_command_outcome() is shared between commands, so another command's success can be stored
// there during the wait. The reply must come from the watch that belongs to this command.
TEST_F(Write, ACommandIsJudgedByItsOwnOutcomeNotAnotherOne) {
  stack_->silent = true;
  // While this command waits, a command of another outstation completes successfully.
  during_wait_ = [] {
    FakeStack other;
    CommandWatch watch;
    other.DirectOperate(dnp3::ControlRelayOutputBlock(dnp3::ControlCode::LATCH_ON), 9, watch.callback(),
                        dnp3::TaskConfig::Default());
  };
  EXPECT_EQ(write(R"({"bo": {"3": true}})"), R"({"status": "ERROR", "message": "Error"})");
  // Shows that the other command really completed during the wait; without this the error above
  // would prove nothing.
  EXPECT_EQ(last_command_outcome(), (CommandOutcome{dnp3::CommandPointState::SUCCESS, dnp3::CommandStatus::SUCCESS}));

  // Its own result arriving after the wait changes nothing already answered, and harms nothing.
  ASSERT_EQ(stack_->pending.size(), 1u);
  // The fake still holds the callback after the write has returned, so whatever the callback uses
  // must live longer than the wait.
  stack_->pending[0](FakeCommandResult(dnp3::TaskCompletion::SUCCESS,
                                       {{0, 3, dnp3::CommandPointState::SUCCESS, dnp3::CommandStatus::SUCCESS}}));
}

// Each request fails at a different level: the outstation, params, points, and a group that is an
// array. The first three share the message "Write Failed", the last has the message of a point.
TEST_F(Write, RequestsThatSelectNoOutstationOrNoPoints) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"op": "write", "oid": 7, "params": {"points": {"bo": {"3": true}}}})",
       R"({"status": "ERROR", "message": "Write Failed", "detail": "The specified outstation is not connected"})"},
      {R"({"op": "write", "oid": 1, "params": 3})",
       R"({"status": "ERROR", "message": "Write Failed", "detail": "The request has no \"params\" object"})"},
      {R"({"op": "write", "oid": 1, "params": {}})",
       R"({"status": "ERROR", "message": "Write Failed", )"
       R"("detail": "The request's \"params\" has no \"points\" object"})"},
      {R"({"op": "write", "oid": 1, "params": {"points": {"bo": [true]}}})",
       R"({"status": "ERROR", "message": "Data point not written", )"
       R"("detail": "The points of group bo must be an object of point indices"})"},
  };
  for (const auto& [request, reply] : cases) EXPECT_EQ(ask(request), reply) << request;
  EXPECT_TRUE(stack_->operated.empty());
}
