// SPDX-License-Identifier: Apache-2.0
// "write" values in object form: control codes, counts, times and modes of binary outputs, types of
// analog outputs, and what each refusal says.
#include <cmath>
#include <limits>

#include "agent/write_values.h"
#include "agent_fixture.h"

namespace {

// EXPECT_TRUE reports a text that does not parse but does not return, so the std::get after it
// then throws and ends the test. The parsed value must also be a JSON object, since as_object() is
// called on it without a check.
json::Object form_of(const char* text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(std::holds_alternative<json::Value>(parsed)) << text;
  return std::get<json::Value>(parsed).as_object();
}

// The refusal's detail, or empty for a command.
std::string refusal(const OutputCommandOrRefusal& result) {
  // get_if gives null when the variant holds a command. The accepted cases also add this text to
  // their failure message, where it tells why a form was refused.
  const auto* detail = std::get_if<std::string>(&result);
  return detail ? *detail : std::string();
}

// Details are compared in full, so rewording one in binary_output_command fails here. The two
// tables cover both ends of each range: the refused one has the first value outside, the accepted
// one has edges such as a count of 255.
TEST(WriteForms, BinaryOutputForms) {
  const std::string codes = "The member code must be one of LATCH_ON, LATCH_OFF, PULSE_ON, PULSE_OFF, TRIP, CLOSE";
  const std::string count = "The member count must be an integer from 1 to 255";
  const std::string on_ms = "The member on_ms must be an integer from 0 to 4294967295";
  const std::string off_ms = "The member off_ms must be an integer from 0 to 4294967295";
  const std::string modes = "The member mode must be one of direct, select, direct_no_ack";
  // Each row breaks one rule, so the expected text shows which check answered. A missing code, a
  // wrong case and a number all get the same detail. 4294967296 is one more than a uint32_t holds.
  // NaN is accepted by json::parse, so the check of the member has to refuse it.
  const std::pair<const char*, std::string> refused[] = {
      {"{}", codes},
      {R"({"code": "trip"})", codes},
      {R"({"code": 129})", codes},
      {R"({"code": "TRIP", "count": 0})", count},
      {R"({"code": "TRIP", "count": 256})", count},
      {R"({"code": "TRIP", "count": 1.5})", count},
      {R"({"code": "TRIP", "count": "1"})", count},
      {R"({"code": "TRIP", "on_ms": -1})", on_ms},
      {R"({"code": "TRIP", "on_ms": 4294967296})", on_ms},
      {R"({"code": "TRIP", "off_ms": NaN})", off_ms},
      {R"({"code": "TRIP", "mode": "sbo"})", modes},
      {R"({"code": "TRIP", "mode": null})", modes},
      {R"({"code": "TRIP", "pulse": 1})", "The member pulse is not one of code, count, on_ms, off_ms, mode"},
  };
  // A form accepted by mistake gives an empty refusal, which equals no row's detail, so it fails
  // here too.
  for (const auto& [text, detail] : refused) EXPECT_EQ(refusal(binary_output_command(form_of(text))), detail) << text;

  // The whole control block expected from a form, including members its text leaves out, so
  // defaults are checked together with given values.
  struct Accepted {
    const char* text;
    dnp3::ControlCode code;
    uint8_t count;
    uint32_t on_ms, off_ms;
    dnp3::OperateType mode;
  };
  using enum dnp3::OperateType;
  // The default times depend on the code: a latch gets 100 ms on and 100 ms off, a pulse or trip
  // 1000 ms on and 0 off. A given member replaces only its own default, so PULSE_OFF with off_ms 7
  // keeps 1000 ms on. 255.0 counts as an integer, and members may come in any order, as the row
  // that starts with mode shows.
  const Accepted accepted[] = {
      {R"({"code": "LATCH_ON"})", dnp3::ControlCode::LATCH_ON, 1, 100, 100, DIRECT_OPERATE},
      {R"({"code": "LATCH_OFF", "mode": "select"})", dnp3::ControlCode::LATCH_OFF, 1, 100, 100, SELECT_BEFORE_OPERATE},
      {R"({"code": "PULSE_ON", "on_ms": 500})", dnp3::ControlCode::PULSE_ON, 1, 500, 0, DIRECT_OPERATE},
      {R"({"code": "TRIP"})", dnp3::ControlCode::TRIP_PULSE_ON, 1, 1000, 0, DIRECT_OPERATE},
      {R"({"mode": "direct_no_ack", "code": "CLOSE", "count": 255.0, "on_ms": 4294967295, "off_ms": 0})",
       dnp3::ControlCode::CLOSE_PULSE_ON, 255, 4294967295u, 0, DIRECT_OPERATE_NO_ACK},
      {R"({"code": "PULSE_OFF", "count": 1, "off_ms": 7})", dnp3::ControlCode::PULSE_OFF, 1, 1000, 7, DIRECT_OPERATE},
  };
  for (const auto& a : accepted) {
    const auto result = binary_output_command(form_of(a.text));
    // This has to be an ASSERT: after a refusal the std::get below would throw, and the detail
    // would not be printed.
    ASSERT_TRUE(std::holds_alternative<OutputCommand>(result)) << a.text << ": " << refusal(result);
    const auto& command = std::get<OutputCommand>(result);
    const auto& crob = std::get<dnp3::ControlRelayOutputBlock>(command.command);
    EXPECT_EQ(crob.rawCode, static_cast<uint8_t>(a.code)) << a.text;
    EXPECT_EQ(crob.count, a.count) << a.text;
    EXPECT_EQ(crob.onTimeMS, a.on_ms) << a.text;
    EXPECT_EQ(crob.offTimeMS, a.off_ms) << a.text;
    EXPECT_EQ(command.mode, a.mode) << a.text;
  }
}

// The type member selects both the limits and the class of the command. Without it the value is an
// int32, so a bare 2147483648 is refused with the int32 detail.
TEST(WriteForms, AnalogOutputFormsAtTheirRangeEdges) {
  const std::string int16 = "The member value must be an integer from -32768 to 32767";
  const std::string int32 = "The member value must be an integer from -2147483648 to 2147483647";
  // The limit in this text is rounded. The largest float is 3.4028234663852886e38, and its
  // negative is among the accepted rows.
  const std::string float32 =
      "The member value must be a finite number within the range of a 32-bit float "
      "(3.4028235e38)";
  const std::string float64 = "The member value must be a finite number";
  // Integer types take whole numbers only: 1.5, "1" and true are refused here, although
  // analog_integer converts 12.7, "42" and true for a plain value. A missing value gets the same
  // detail as a wrong one. NaN and the infinities parse as numbers, so the floating types need
  // their own check for a finite value.
  const std::pair<const char*, std::string> refused[] = {
      {R"({"value": 32768, "type": "int16"})", int16},
      {R"({"value": -32769, "type": "int16"})", int16},
      {R"({"value": 1.5, "type": "int16"})", int16},
      {R"({"value": 2147483648})", int32},
      {R"({"value": -2147483649, "type": "int32"})", int32},
      {R"({"value": 0.5})", int32},
      {R"({"value": "1"})", int32},
      {R"({"value": true})", int32},
      {R"({"type": "int32"})", int32},
      {R"({"value": 3.5e38, "type": "float"})", float32},
      {R"({"value": NaN, "type": "float"})", float32},
      {R"({"value": Infinity, "type": "double"})", float64},
      {R"({"value": -Infinity, "type": "double"})", float64},
      {R"({"value": null, "type": "double"})", float64},
      {R"({"value": 1, "type": "int64"})", "The member type must be one of int16, int32, float, double"},
      {R"({"value": 1, "mode": "select-before-operate"})",
       "The member mode must be one of direct, select, direct_no_ack"},
      {R"({"value": 1, "units": "V"})", "The member units is not one of value, type, mode"},
  };
  for (const auto& [text, detail] : refused) EXPECT_EQ(refusal(analog_output_command(form_of(text))), detail) << text;

  using enum dnp3::OperateType;
  // Rows that name no mode take the default of OutputCommand itself, so a form without a mode must
  // agree with that default. The limits are inclusive, and 32767.0 passes as an int16 because its
  // fraction is zero.
  const std::pair<const char*, OutputCommand> accepted[] = {
      {R"({"value": -32768, "type": "int16"})", {dnp3::AnalogOutputInt16(-32768)}},
      {R"({"value": 32767.0, "type": "int16", "mode": "select"})",
       {dnp3::AnalogOutputInt16(32767), SELECT_BEFORE_OPERATE}},
      {R"({"value": -2147483648})", {dnp3::AnalogOutputInt32(INT32_MIN)}},
      {R"({"value": 2147483647, "type": "int32", "mode": "direct_no_ack"})",
       {dnp3::AnalogOutputInt32(INT32_MAX), DIRECT_OPERATE_NO_ACK}},
      {R"({"value": 12.5, "type": "float"})", {dnp3::AnalogOutputFloat32(12.5f)}},
      {R"({"value": -3.4028234663852886e38, "type": "float"})",
       {dnp3::AnalogOutputFloat32(-std::numeric_limits<float>::max())}},
      {R"({"value": 0.1, "type": "double"})", {dnp3::AnalogOutputDouble64(0.1)}},
      {R"({"value": 1.7976931348623157e308, "type": "double", "mode": "direct"})",
       {dnp3::AnalogOutputDouble64(std::numeric_limits<double>::max())}},
  };
  for (const auto& [text, expected] : accepted) {
    const auto result = analog_output_command(form_of(text));
    ASSERT_TRUE(std::holds_alternative<OutputCommand>(result)) << text << ": " << refusal(result);
    const auto& command = std::get<OutputCommand>(result);
    EXPECT_EQ(command.mode, expected.mode) << text;
    // The index tells which type the command has, so 12.5 sent as a double instead of a float
    // fails here. It is asserted because std::get<T> in the visitor throws if the two variants
    // hold different types.
    ASSERT_EQ(command.command.index(), expected.command.index()) << text;
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          // The variant can also hold a control block, which has no value member. The lambda is
          // instantiated for that type too, so the branch must be discarded at compile time; a
          // plain if would not compile.
          if constexpr (!std::is_same_v<T, dnp3::ControlRelayOutputBlock>) {
            // The comparison is exact: a 0.1 that passed through a 32-bit float on its way to the
            // double would differ.
            EXPECT_EQ(c.value, std::get<T>(expected.command).value) << text;
          }
        },
        command.command);
  }
}

// Sends whole write requests through the agent to a fake stack, which records the commands and
// answers as each test tells it to. Both points must be reported as online first, since a write to
// any other point is refused before a command is made.
class WriteForm : public AgentFixture {
 protected:
  WriteForm() {
    // 0x81 is the online flag 0x01 together with 0x80, the state bit of a binary output. The
    // analog point needs only the online flag.
    report(tables().binary_output_status, 3, 0x81, true);
    report(tables().analog_output_status, 1, 0x01, 0.0);
  }
  // The text goes into the request as it stands, so it must be a complete JSON object; the closing
  // braces end params and the request.
  std::string write(const std::string& points) {
    return ask(R"({"op": "write", "oid": 1, "params": {"points": )" + points + "}}");
  }
};

TEST_F(WriteForm, EachFormGoesOutInItsModeAndIsAnsweredByTheTable) {
  struct Case {
    const char* points;
    FakeStack::Operated sent;
    const char* reply;
    std::chrono::milliseconds wait = std::chrono::seconds(2);  // a select needs two response timeouts
  };
  // A default latch and a direct 32-bit integer are recorded just as the plain values true and 250
  // are. The other forms are recorded as a text that spells out mode, code and times, so a default
  // such as on=1000 is visible. A binary output answers with "state", an analog output with
  // "status".
  const Case cases[] = {
      {R"({"bo": {"3": {"code": "TRIP"}}})",
       {"", 3, 0, "direct TRIP_PULSE_ON count=1 on=1000 off=0"},
       R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})"},
      {R"({"bo": {"3": {"code": "CLOSE", "mode": "select"}}})",
       {"", 3, 0, "select CLOSE_PULSE_ON count=1 on=1000 off=0"},
       R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})",
       std::chrono::seconds(4)},
      {R"({"bo": {"3": {"code": "PULSE_ON", "on_ms": 500, "mode": "direct_no_ack"}}})",
       {"", 3, 0, "direct_no_ack PULSE_ON count=1 on=500 off=0"},
       R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})"},
      {R"({"bo": {"3": {"code": "LATCH_ON"}}})",
       {"LATCH_ON", 3, 0},
       R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})"},
      {R"({"ao": {"1": {"value": 12.5, "type": "float"}}})",
       {"", 1, 0, "direct AOF 12.5"},
       R"({"params": {"points": {"ao": {"1": {"status": "SUCCESS"}}}}})"},
      {R"({"ao": {"1": {"value": 250}}})",
       {"AO32", 1, 250},
       R"({"params": {"points": {"ao": {"1": {"status": "SUCCESS"}}}}})"},
  };
  for (const auto& c : cases) {
    // Both lists grow with each write, so they are emptied to compare one case alone.
    stack_->operated.clear();
    waits_.clear();
    EXPECT_EQ(write(c.points), c.reply) << c.points;
    EXPECT_EQ(stack_->operated, std::vector<FakeStack::Operated>{c.sent}) << c.points;
    EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{c.wait}) << c.points;
  }
}

TEST_F(WriteForm, RefusedSelectsAndMismatchesAndBadForms) {
  // The fake ends the commands that follow with this status and state, until a test sets others.
  stack_->status = dnp3::CommandStatus::NOT_SUPPORTED;
  stack_->state = dnp3::CommandPointState::SELECT_FAIL;
  // A refused select carries the outstation's status, as a refused operate does.
  EXPECT_EQ(write(R"({"bo": {"3": {"code": "LATCH_ON", "mode": "select"}}})"),
            R"({"params": {"points": {"bo": {"3": {"status": "NOT_SUPPORTED", "message": "Incorrect command", )"
            R"("detail": "Data point changed but not supported"}}}}})");
  // This time the error is the whole reply, with the point state as its detail, and not an entry
  // under the point.
  stack_->state = dnp3::CommandPointState::SELECT_MISMATCH;
  stack_->status = dnp3::CommandStatus::UNDEFINED;
  EXPECT_EQ(write(R"({"ao": {"1": {"value": 5, "mode": "select"}}})"),
            R"({"status": "ERROR", "message": "Error", "detail": "SELECT_MISMATCH"})");

  // The selects above left their records here. A refused form must add nothing: no command is sent
  // and no time is spent waiting.
  stack_->operated.clear();
  waits_.clear();
  EXPECT_EQ(write(R"({"bo": {"3": {"code": "TRIP", "count": 0}}})"),
            R"({"params": {"points": {"bo": {"3": {"status": "ERROR", "message": "Point not written", )"
            R"("detail": "The member count must be an integer from 1 to 255"}}}}})");
  EXPECT_TRUE(stack_->operated.empty());
  EXPECT_TRUE(waits_.empty());
}

TEST_F(WriteForm, ACommandStillUnsentAfterTheWaitIsWithdrawn) {
  // A silent fake never calls back, and with leaves not set the command counts as still unsent.
  // Withdrawing it keeps it from going out after the client was told of an error.
  stack_->silent = true;
  EXPECT_EQ(write(R"({"bo": {"3": {"code": "TRIP", "mode": "select"}}})"),
            R"({"status": "ERROR", "message": "Error"})");
  EXPECT_EQ(write(R"({"bo": {"3": true}})"), R"({"status": "ERROR", "message": "Error"})");
  // One handle for each write, the object form and the plain value. Without this check an empty
  // list would pass the loop unseen.
  ASSERT_EQ(stack_->handles.size(), 2u);
  for (const auto& handle : stack_->handles) EXPECT_TRUE(handle->withdrawn);
}

TEST_F(WriteForm, ACommandSentButUnansweredAfterTheWaitIsJudgedByItsOwnLateOutcome) {
  using namespace std::chrono_literals;
  stack_->silent = true;
  // The command has now left, so withdrawing it is no longer possible. The agent waits a second
  // time for the stack's verdict, and that decides the reply.
  stack_->leaves = true;
  // The echo comes during the wait for the stack's verdict, after the command wait.
  during_wait_ = [this] {
    // The hook runs in both waits, and a size of 2 marks the second one. back() is the callback of
    // the latest command.
    if (waits_.size() == 2 && !stack_->pending.empty()) {
      stack_->pending.back()(FakeCommandResult(
          dnp3::TaskCompletion::SUCCESS, {{0, 3, dnp3::CommandPointState::SUCCESS, dnp3::CommandStatus::SUCCESS}}));
    }
  };
  EXPECT_EQ(write(R"({"bo": {"3": {"code": "TRIP", "mode": "select"}}})"),
            R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})");
  // The second wait is one second longer than the first: 4 s and 5 s for a select, 2 s and 3 s for
  // the direct command below.
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{4s, 5s})) << "two response timeouts and a margin";

  // The stack ends it with a time-out: the reply says so, with the point state as its detail.
  waits_.clear();
  // The waits were cleared above, so the count starts again and 2 means the second wait of this
  // write.
  during_wait_ = [this] {
    if (waits_.size() == 2 && !stack_->pending.empty()) {
      stack_->pending.back()(
          FakeCommandResult(dnp3::TaskCompletion::FAILURE_RESPONSE_TIMEOUT,
                            {{0, 1, dnp3::CommandPointState::INIT, dnp3::CommandStatus::UNDEFINED}}));
    }
  };
  EXPECT_EQ(write(R"({"ao": {"1": 9}})"), R"({"status": "ERROR", "message": "Error", "detail": "INIT"})");
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{2s, 3s}));
  // Neither command may be withdrawn, not even the one that ended in a time-out, because both had
  // already left.
  for (const auto& handle : stack_->handles) EXPECT_FALSE(handle->withdrawn);
}

}  // namespace
