// SPDX-License-Identifier: Apache-2.0
// The two places where the DNP3 worker thread and the control thread meet: a master's point tables
// and the last command outcome. Each record and each outcome must be seen whole.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent_fixture.h"
#include "dnp3/command_outcome.h"
#include "fake_collection.h"
#include "stdout_capture.h"

namespace {

constexpr int ROUNDS = 2000;

using Threads = AgentFixture;

}  // namespace

TEST_F(Threads, AReadSeesEachRecordWhole) {
  StdoutCapture quiet;
  SOEHandler handler(MasterHarness::tables(*master_));
  dnp3::HeaderInfo info;
  // Online with 1.0, or restart-flagged with 2.0: a read must never pair one's flags with the other's value.
  const FakeCollection<dnp3::Indexed<dnp3::Analog>> online{at<dnp3::Analog>(4, {1.0, {0x01}, {}})};
  const FakeCollection<dnp3::Indexed<dnp3::Analog>> restarted{at<dnp3::Analog>(4, {2.0, {0x03}, {}})};
  handler.Process(info, online);

  std::thread worker([&] {
    for (int i = 0; i < ROUNDS; ++i) handler.Process(info, i % 2 ? online : restarted);
  });
  int seen_online = 0;
  for (int i = 0; i < ROUNDS; ++i) {
    const std::string reply = ask(R"({"op": "read", "oid": 1, "params": {"points": {"ai": {"4": 0}}}})");
    if (reply == R"({"params": {"ai": {"4": {"value": 1.0, "flags": 1, "present": true}}}})") {
      ++seen_online;
    } else {
      ASSERT_EQ(reply, R"({"params": {"ai": {"4": {"value": null, "flags": 3, "present": true}}}})");
    }
  }
  worker.join();
  EXPECT_GT(seen_online, 0);
}

TEST(ThreadsOutcome, TheLastCommandOutcomeIsReadAsOnePair) {
  StdoutCapture quiet;
  const dnp3::CommandPointResult good{0, 1, dnp3::CommandPointState::SUCCESS, dnp3::CommandStatus::SUCCESS};
  const dnp3::CommandPointResult bad{0, 2, dnp3::CommandPointState::OPERATE_FAIL, dnp3::CommandStatus::TIMEOUT};
  collection_callback(good);
  std::thread worker([&] {
    for (int i = 0; i < ROUNDS; ++i) collection_callback(i % 2 ? good : bad);
  });
  for (int i = 0; i < ROUNDS; ++i) {
    const CommandOutcome outcome = *last_command_outcome();
    if (outcome.state == dnp3::CommandPointState::SUCCESS) {
      ASSERT_EQ(outcome.status, dnp3::CommandStatus::SUCCESS);
    } else {
      ASSERT_EQ(outcome, (CommandOutcome{dnp3::CommandPointState::OPERATE_FAIL, dnp3::CommandStatus::TIMEOUT}));
    }
  }
  worker.join();
}

TEST_F(Threads, ACommandCompletingDuringTheWaitIsSeenByTheWrite) {
  StdoutCapture quiet;
  report(tables().binary_output_status, 3, 0x81, true);
  stack_->silent = true;
  // The stack completes the command on its own thread while the control thread waits.
  std::thread worker;
  during_wait_ = [&] {
    worker = std::thread([cb = stack_->pending.back()] {
      cb(FakeCommandResult(dnp3::TaskCompletion::SUCCESS,
                           {{0, 3, dnp3::CommandPointState::SUCCESS, dnp3::CommandStatus::SUCCESS}}));
    });
    worker.join();
  };
  EXPECT_EQ(ask(R"({"op": "write", "oid": 1, "params": {"points": {"bo": {"3": true}}}})"),
            R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})");
}
