// SPDX-License-Identifier: Apache-2.0
// "operate": each point's result from its own command's end, and the reply that carries them all.
#include "agent/operate_result.h"
#include "agent_fixture.h"

using namespace std::chrono_literals;
using dnp3::CommandPointState;
using dnp3::CommandSent;
using dnp3::CommandStatus;
using dnp3::OperateType;
using dnp3::TaskCompletion;

namespace {

TEST(OperateResult, EachEndOfACommandHasItsResult) {
  // An empty report means that the command ended without a verdict from the stack; the withdrawn
  // flag then tells whether it can have left.
  struct Case {
    const char* name;
    OperateType mode;
    bool withdrawn;
    std::optional<CommandReport> report;
    OperateResult result;
  };
  const auto report = [](TaskCompletion summary, CommandPointState state, CommandStatus status, CommandSent sent) {
    return std::optional<CommandReport>(CommandReport{summary, CommandOutcome{state, status}, sent, {}});
  };
  const auto D = OperateType::DIRECT_OPERATE;
  const auto S = OperateType::SELECT_BEFORE_OPERATE;
  const auto OK = TaskCompletion::SUCCESS;
  const auto TIMEOUT = TaskCompletion::FAILURE_RESPONSE_TIMEOUT;
  const auto INIT = CommandPointState::INIT;
  const auto UNDEFINED = CommandStatus::UNDEFINED;
  // What had been sent decides how a failure is judged. The same time-out is FAILED after a
  // SELECT, when no operate had gone out, but UNKNOWN after an OPERATE, because the outstation may
  // have acted. With nothing sent it is NOT_SENT. An echo with a status other than SUCCESS is
  // REFUSED, and so is an answer without an echo. The mode without answer gives SENT, the most
  // that can be known of it.
  const Case cases[] = {
      {"echoed", D, false, report(OK, CommandPointState::SUCCESS, CommandStatus::SUCCESS, CommandSent::OPERATE),
       OperateResult::SUCCESS},
      {"echoed LOCAL", D, false, report(OK, CommandPointState::SUCCESS, CommandStatus::LOCAL, CommandSent::OPERATE),
       OperateResult::REFUSED},
      {"select refused", S, false,
       report(OK, CommandPointState::SELECT_FAIL, CommandStatus::NOT_SUPPORTED, CommandSent::SELECT),
       OperateResult::REFUSED},
      {"answered without an echo", S, false, report(OK, INIT, UNDEFINED, CommandSent::SELECT), OperateResult::REFUSED},
      {"select echo differs", S, false, report(OK, CommandPointState::SELECT_MISMATCH, UNDEFINED, CommandSent::SELECT),
       OperateResult::FAILED},
      {"select unanswered", S, false, report(TIMEOUT, INIT, UNDEFINED, CommandSent::SELECT), OperateResult::FAILED},
      {"operate unanswered", S, false, report(TIMEOUT, INIT, UNDEFINED, CommandSent::OPERATE), OperateResult::UNKNOWN},
      {"direct unanswered", D, false, report(TIMEOUT, INIT, UNDEFINED, CommandSent::OPERATE), OperateResult::UNKNOWN},
      {"bad answer", D, false, report(TaskCompletion::FAILURE_BAD_RESPONSE, INIT, UNDEFINED, CommandSent::OPERATE),
       OperateResult::UNKNOWN},
      {"link lost after it left", D, false,
       report(TaskCompletion::FAILURE_NO_COMMS, INIT, UNDEFINED, CommandSent::OPERATE), OperateResult::UNKNOWN},
      {"link lost before it left", D, false,
       report(TaskCompletion::FAILURE_NO_COMMS, INIT, UNDEFINED, CommandSent::NOTHING), OperateResult::NOT_SENT},
      {"never started", D, false, report(TaskCompletion::FAILURE_START_TIMEOUT, INIT, UNDEFINED, CommandSent::NOTHING),
       OperateResult::NOT_SENT},
      {"operate echo differs", D, false, report(OK, CommandPointState::OPERATE_FAIL, UNDEFINED, CommandSent::OPERATE),
       OperateResult::UNKNOWN},
      {"without answer", OperateType::DIRECT_OPERATE_NO_ACK, false, report(OK, INIT, UNDEFINED, CommandSent::OPERATE),
       OperateResult::SENT},
      {"withdrawn", D, true, std::nullopt, OperateResult::NOT_SENT},
      {"left, no verdict", D, false, std::nullopt, OperateResult::UNKNOWN},
  };
  for (const auto& c : cases) {
    // The names are compared and not the enum values, so that a failing case prints readable
    // words.
    EXPECT_EQ(operate_result_name(judge_operate(c.mode, c.withdrawn, c.report)), operate_result_name(c.result))
        << c.name;
  }
}

class Operate : public AgentFixture {
 protected:
  Operate() {
    PointTables& t = tables();
    // Flag 0x01 is the online bit: 0x81 has it and 0x02 does not. Together with index 5, which is
    // never reported, this gives a point that can be operated, one that is offline and one that is
    // unknown.
    report(t.binary_output_status, 3, 0x81, true);
    report(t.binary_output_status, 4, 0x02, false);  // not online
    report(t.analog_output_status, 1, 0x01, 0.0);
  }
  // The argument is the JSON object of groups, for instance {"bo": {"3": true}}; requests that
  // need other members, such as "tag", have to be written out in full.
  std::string operate(const std::string& points) {
    return ask(R"({"op": "operate", "oid": 1, "params": {"points": )" + points + "}}");
  }
};

const char* SUCCEEDED = R"({"result": "SUCCESS", "state": "SUCCESS", "status": "SUCCESS", "ms": 0})";

TEST_F(Operate, EveryPointSucceedsWithoutAFixedWait) {
  EXPECT_EQ(
      operate(R"({"bo": {"3": true}, "ao": {"1": {"value": 2.5, "type": "float"}}})"),
      std::string(R"({"params": {"points": {"bo": {"3": )") + SUCCEEDED + R"(}, "ao": {"1": )" + SUCCEEDED + "}}}}");
  // A plain true becomes LATCH_ON. The analog output has no such code, so its text is empty and
  // the mode, type and value are recorded instead, "direct AOF 2.5" for type "float".
  EXPECT_EQ(stack_->operated, (std::vector<FakeStack::Operated>{{"LATCH_ON", 3, 0}, {"", 1, 0, "direct AOF 2.5"}}));
  EXPECT_TRUE(waits_.empty()) << "an outcome already there is not waited for";
}

TEST_F(Operate, AnyPointNotCarriedOutMakesTheErrorEnvelopeWithEveryEntry) {
  // Only point 3 gets as far as this answer; the other three are turned down before the stack sees
  // them. All four still have an entry and count in "4 of 4", and the request's "tag" comes back
  // with them. Point 5 is NOT_ONLINE despite its bad value "on", so the online check comes before
  // the reading of the value.
  stack_->status = CommandStatus::LOCAL;
  EXPECT_EQ(
      ask(R"({"op": "operate", "oid": 1, "params": {"tag": 7, "points": {"bo": {"3": {"code": "TRIP"}, "4": true, )"
          R"("5": "on"}, "ai": {"0": 1}}}})"),
      R"({"status": "ERROR", "message": "Operate Failed", "detail": "4 of 4 points not carried out", )"
      R"("params": {"tag": 7, "points": {"bo": {"3": {"result": "REFUSED", "state": "SUCCESS", "status": "LOCAL", )"
      R"("ms": 0}, "4": {"result": "NOT_ONLINE", "state": "INIT", "status": "UNDEFINED", "ms": 0}, )"
      R"("5": {"result": "NOT_ONLINE", "state": "INIT", "status": "UNDEFINED", "ms": 0}}, )"
      R"("ai": {"0": {"result": "INVALID", "state": "INIT", "status": "UNDEFINED", "ms": 0, )"
      R"("detail": "Data point of type ai is a read-only point"}}}}})");
  // A single command went out for the four points, the one for point 3.
  EXPECT_EQ(stack_->operated.size(), 1u);

  // The stack would accept now, so the failure comes from the value alone. On the online point 3
  // the text "on" is INVALID, where on point 5 it was not even looked at.
  stack_->status = CommandStatus::SUCCESS;
  EXPECT_EQ(operate(R"({"bo": {"3": "on"}})"),
            R"({"status": "ERROR", "message": "Operate Failed", "detail": "1 of 1 points not carried out", )"
            R"("params": {"points": {"bo": {"3": {"result": "INVALID", "state": "INIT", "status": "UNDEFINED", )"
            R"("ms": 0, "detail": "The value of a binary output must be true or false"}}}}})");
}

TEST_F(Operate, ACommandStillQueuedAtItsDeadlineIsWithdrawnAndOneThatLeftGetsItsVerdict) {
  // The stack now gives no answer, and the command stays in its queue until the deadline.
  stack_->silent = true;
  EXPECT_EQ(operate(R"({"bo": {"3": true}})"),
            R"({"status": "ERROR", "message": "Operate Failed", "detail": "1 of 1 points not carried out", )"
            R"("params": {"points": {"bo": {"3": {"result": "NOT_SENT", "state": "INIT", "status": "UNDEFINED", )"
            R"("ms": 0}}}}})");
  EXPECT_TRUE(stack_->handles.back()->withdrawn);
  // One wait only: a command that was withdrawn in time cannot have acted, so there is no verdict
  // to wait for.
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{2s}));

  // Sent, and the stack's time-out comes during the wait for its verdict: the outstation may have acted.
  waits_.clear();
  // Now the command counts as sent by the deadline and can no longer be withdrawn, so a second
  // wait for its verdict follows.
  stack_->leaves = true;
  during_wait_ = [this] {
    // The hook runs in both waits but answers only in the second, once two waits have been
    // recorded. It takes the newest pending callback, because the first command was never answered
    // and may have left its own in the list.
    if (waits_.size() == 2) {
      stack_->pending.back()(FakeCommandResult(TaskCompletion::FAILURE_RESPONSE_TIMEOUT,
                                               {{0, 3, CommandPointState::INIT, CommandStatus::UNDEFINED}},
                                               CommandSent::OPERATE));
    }
  };
  // With "select" the command takes two exchanges, so the first wait is 4 s where the direct
  // command above had 2 s; the 5 s that follow are the wait for the verdict.
  const std::string reply = operate(R"({"bo": {"3": {"code": "CLOSE", "mode": "select"}}})");
  // The text ends at "ms" because the time taken is not fixed by this test.
  EXPECT_NE(reply.find(R"("3": {"result": "UNKNOWN", "state": "INIT", "status": "UNDEFINED", "ms": )"),
            std::string::npos)
      << reply;
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{4s, 5s}));
  EXPECT_FALSE(stack_->handles.back()->withdrawn);
}

TEST_F(Operate, RequestsThatNameNoOutstationOrCannotBeReadCommandNothing) {
  // The last case pairs a valid point with an unreadable group. The whole request is read before
  // anything is commanded, so binary output 3 must not be operated either.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"op": "operate", "oid": 7, "params": {"points": {"bo": {"3": true}}}})",
       R"({"status": "ERROR", "message": "Operate Failed", "detail": "The specified outstation is not connected"})"},
      {R"({"op": "operate", "oid": 1, "params": {}})",
       R"({"status": "ERROR", "message": "Operate Failed", )"
       R"("detail": "The request's \"params\" has no \"points\" object"})"},
      {R"({"op": "operate", "oid": 1, "params": {"points": {"bo": {"3": true}, "ao": [1]}}})",
       R"({"status": "ERROR", "message": "Operate Failed", )"
       R"("detail": "The points of group ao must be an object of point indices"})"},
  };
  for (const auto& [request, reply] : cases) EXPECT_EQ(ask(request), reply) << request;
  EXPECT_TRUE(stack_->operated.empty());
}

}  // namespace
