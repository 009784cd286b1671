// SPDX-License-Identifier: Apache-2.0
// "timesync", "freeze" and "restart": their params checked before anything is sent, and their
// replies from the task's outcome.
#include "agent/device_params.h"
#include "agent_fixture.h"

using namespace std::chrono_literals;

namespace {

// Wraps the text in a request that holds nothing but "params", so the parsers get their object the
// way a real request would carry it. The text must itself be a JSON object. The result is returned
// by value and so outlives the local Request it was read from.
json::Object parsed(const char* text) {
  Request request(std::string(R"({"params": )") + text + "}");
  return request.req->find("params")->as_object();
}

// Each params object (an absent one is empty) with the value it must give, or the error detail.
TEST(DeviceParams, ChecksEachMemberAndFillsTheDefaults) {
  // One params text goes through all three parsers, and each column holds either the value that
  // parser must give or its error detail. A row can therefore fail one operation and pass another:
  // the "none" row is refused by timesync, while freeze takes its defaults and restart reads
  // "warm".
  struct Case {
    const char* params;
    const char* timesync;
    const char* freeze;
    const char* restart;
  };
  // This detail also answers an absent "type": restart has no default to fall back on, unlike
  // freeze, which turns {} into clear=0 ack=1.
  const char* bad_type = "The \"type\" must be \"cold\" or \"warm\"";
  const Case cases[] = {
      {"{}", "(none)", "clear=0 ack=1", bad_type},
      {R"({"method": "non_lan", "clear": true, "ack": false, "type": "warm"})", "non_lan", "clear=1 ack=0", "warm"},
      {R"({"method": "write", "type": "cold"})", "write", "clear=0 ack=1", "cold"},
      // "none" is a setting's word, not a method.
      {R"({"method": "none", "type": "warm"})", "The \"method\" must be \"lan\", \"non_lan\" or \"write\"",
       "clear=0 ack=1", "warm"},
      {R"({"method": "LAN", "clear": 1, "type": "Cold"})", "The \"method\" must be \"lan\", \"non_lan\" or \"write\"",
       "The \"clear\" parameter must be true or false", bad_type},
      {R"({"method": 2, "ack": "yes", "type": null})", "The \"method\" must be \"lan\", \"non_lan\" or \"write\"",
       "The \"ack\" parameter must be true or false", bad_type},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const json::Object params = parsed(c.params);

    const auto timesync = parse_timesync_params(params);
    // An absent method is a success with an empty optional, shown here as "(none)"; only a method
    // that is present but not one of the three words is an error.
    if (timesync) EXPECT_EQ(timesync->method ? time_sync_word(*timesync->method) : "(none)", c.timesync);
    else EXPECT_EQ(timesync.error().detail, c.timesync);

    const auto freeze = parse_freeze_params(params);
    // std::to_string takes the flags as integers, which is why the table spells them 0 and 1
    // rather than false and true.
    if (freeze) EXPECT_EQ("clear=" + std::to_string(freeze->clear) + " ack=" + std::to_string(freeze->ack), c.freeze);
    else EXPECT_EQ(freeze.error().detail, c.freeze);

    const auto restart = parse_restart_params(params);
    // The std::string on the right makes this a comparison of text; two plain character pointers
    // would be compared by address.
    if (restart) EXPECT_EQ(restart->type == dnp3::RestartType::COLD ? "cold" : "warm", std::string(c.restart));
    else EXPECT_EQ(restart.error().detail, c.restart);
  }
}

// The first flag is clear and the second is ack. Clear picks the FREEZE_CLEAR pair over the
// IMMED_FREEZE pair, and a false ack picks the _NR member of that pair. The extra parentheses keep
// the macro from splitting its arguments at the comma inside the braces.
TEST(DeviceParams, FreezeFlagsChooseTheFunction) {
  EXPECT_EQ((FreezeParams{false, true}.type()), dnp3::FreezeType::IMMED_FREEZE);
  EXPECT_EQ((FreezeParams{false, false}.type()), dnp3::FreezeType::IMMED_FREEZE_NR);
  EXPECT_EQ((FreezeParams{true, true}.type()), dnp3::FreezeType::FREEZE_CLEAR);
  EXPECT_EQ((FreezeParams{true, false}.type()), dnp3::FreezeType::FREEZE_CLEAR_NR);
}

class DeviceOps : public AgentFixture {};

TEST_F(DeviceOps, SuccessRepliesNameWhatWasDone) {
  // The same delay is on offer to all four requests, yet only the non_lan time sync and the
  // restart report 148; the lan method answers with null because its reply carries no delay.
  stack_->device_delay_ms = 148;
  EXPECT_EQ(ask(R"({"op": "timesync", "oid": 1})"),
            R"({"params": {"result": "SUCCESS", "method": "lan", "delay_ms": null}})");
  EXPECT_EQ(ask(R"({"op": "timesync", "oid": 1, "params": {"method": "non_lan"}})"),
            R"({"params": {"result": "SUCCESS", "method": "non_lan", "delay_ms": 148}})");
  EXPECT_EQ(ask(R"({"op": "freeze", "oid": 1, "params": {"clear": true, "ack": false}})"),
            R"({"params": {"result": "SUCCESS", "clear": true, "ack": false}})");
  EXPECT_EQ(ask(R"({"op": "restart", "oid": 1, "params": {"type": "warm"}})"),
            R"({"params": {"result": "SUCCESS", "delay_ms": 148}})");
  // The calls are listed in the order asked, with the number of the chosen method or type: clear
  // without ack reaches the stack as "freeze 3", the FREEZE_CLEAR_NR case above.
  EXPECT_EQ(stack_->device_calls, (std::vector<std::string>{"timesync 2", "timesync 1", "freeze 3", "restart 1"}));
  EXPECT_TRUE(waits_.empty()) << "an outcome already there is not waited for";
}

TEST_F(DeviceOps, FailuresNameTheTaskStateTheParameterOrTheMissingOutstation) {
  stack_->device_result = dnp3::TaskCompletion::FAILURE_RESPONSE_TIMEOUT;
  EXPECT_EQ(ask(R"({"op": "timesync", "oid": 1, "params": {"method": "write"}})"),
            R"({"status": "ERROR", "message": "Timesync Failed", "detail": "FAILURE_RESPONSE_TIMEOUT"})");
  stack_->device_result = dnp3::TaskCompletion::FAILURE_BAD_RESPONSE;
  EXPECT_EQ(ask(R"({"op": "restart", "oid": 1, "params": {"type": "cold"}})"),
            R"({"status": "ERROR", "message": "Restart Failed", "detail": "FAILURE_BAD_RESPONSE"})");
  // The stack is still set to fail with FAILURE_BAD_RESPONSE here, so a detail that names "ack"
  // shows that the parameter was refused before any task was started.
  EXPECT_EQ(
      ask(R"({"op": "freeze", "oid": 1, "params": {"ack": 0}})"),
      R"({"status": "ERROR", "message": "Freeze Failed", "detail": "The \"ack\" parameter must be true or false"})");
  EXPECT_EQ(
      ask(R"({"op": "freeze", "oid": 2})"),
      R"({"status": "ERROR", "message": "Freeze Failed", "detail": "The specified outstation is not connected"})");
  // Four requests were made and two reached the stack: the bad "ack" and the unknown outstation 2
  // left no call behind.
  EXPECT_EQ(stack_->device_calls, (std::vector<std::string>{"timesync 3", "restart 0"}))
      << "nothing is sent for a bad parameter";
}

// The deadline: the stack's task start timeout (10 s), each request's response timeout (2 s unless
// configured; two for a LAN or non-LAN time sync), and a second for the stack's verdict.
TEST_F(DeviceOps, TheReplyComesWithTheTasksEndOrAtItsDeadline) {
  stack_->device_waits = 1;
  during_wait_ = [&] {
    // The exchange empties the stored answer before calling it, so one answer ends one task and
    // cannot be delivered again in a later wait.
    if (stack_->device_answer) std::exchange(stack_->device_answer, nullptr)();
  };
  EXPECT_EQ(ask(R"({"op": "freeze", "oid": 1})"), R"({"params": {"result": "SUCCESS", "clear": false, "ack": true}})");
  EXPECT_EQ(ask(R"({"op": "timesync", "oid": 1, "params": {"method": "lan"}})"),
            R"({"params": {"result": "SUCCESS", "method": "lan", "delay_ms": null}})");
  EXPECT_EQ(ask(R"({"op": "timesync", "oid": 1, "params": {"method": "write"}})"),
            R"({"params": {"result": "SUCCESS", "method": "write", "delay_ms": null}})");
  // Worked out in seconds: freeze and the write method make one request, 10 + 2 + 1 = 13, while
  // the lan method makes two, 10 + 2 * 2 + 1 = 15. These are the longest times allowed; the answer
  // comes during the wait.
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{13s, 15s, 13s}));

  waits_.clear();
  // With no hook to deliver the answer, the restart's wait runs out, and the error gives the same
  // 13 s limit in milliseconds. The list was cleared first so that it holds this wait alone.
  during_wait_ = nullptr;
  EXPECT_EQ(ask(R"({"op": "restart", "oid": 1, "params": {"type": "cold"}})"),
            R"({"status": "ERROR", "message": "Restart Failed", "detail": "The task did not end within 13000 ms"})");
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{13s}));
}

}  // namespace
