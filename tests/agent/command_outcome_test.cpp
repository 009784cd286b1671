// SPDX-License-Identifier: Apache-2.0
#include "dnp3/command_outcome.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_collection.h"
#include "stdout_capture.h"

using namespace dnp3;

namespace {

// Feeds hand-made command results to command_callback and to CommandWatch callbacks, then checks
// the printed lines and the stored outcomes. There are two kinds of outcome: one for the whole
// process, which outlives a test, and one in each watch. FakeResult plays its items to the visitor
// in list order, which decides which item counts as the last.
class FakeResult final : public ICommandTaskResult {
 public:
  // Inside the initializer the name items means the parameter, so the list is moved into the
  // member of the same name.
  FakeResult(TaskCompletion summary, std::vector<CommandPointResult> items)
      : ICommandTaskResult(summary), items(std::move(items)) {}
  size_t Count() const override { return items.size(); }
  void Foreach(IVisitor<CommandPointResult>& visitor) const override {
    for (const auto& item : items) visitor.OnValue(item);
  }
  std::vector<CommandPointResult> items;
};

// The leading 0 is the header number that shows up as "Header: 0" in the output.
CommandPointResult point(uint16_t index, CommandPointState state, CommandStatus status) {
  return CommandPointResult{0, index, state, status};
}

}  // namespace

// The two items differ in status, so keeping the first one instead of the last would fail the
// test.
TEST(CommandOutcome, EachItemIsPrintedLoggedAndTheLastOneStays) {
  StdoutCapture out;
  command_callback(
      FakeResult(TaskCompletion::SUCCESS, {point(3, CommandPointState::SUCCESS, CommandStatus::SUCCESS),
                                           point(4, CommandPointState::SUCCESS, CommandStatus::NOT_SUPPORTED)}));
  EXPECT_EQ(last_command_outcome(),
            (CommandOutcome{dnp3::CommandPointState::SUCCESS, dnp3::CommandStatus::NOT_SUPPORTED}));
  const auto lines = out.lines();
  // One summary line plus a printed and a logged line for each of the two items: 1 + 2 * 2 = 5.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Received command result with summary: SUCCESS");
  EXPECT_EQ(lines[1], "Header: 0 | Index:  3 | State:  SUCCESS | Status: SUCCESS");
  // Searches within the line, so the text in front of the logger name is left open.
  EXPECT_NE(lines[2].find("\tagent\tDEBUG\tHeader : 0\tIndex : 3\tState : SUCCESS\tStatus : SUCCESS"),
            std::string::npos);
  EXPECT_EQ(lines[3], "Header: 0 | Index:  4 | State:  SUCCESS | Status: NOT_SUPPORTED");
}

TEST(CommandOutcome, AResultWithoutItemsPrintsItsSummaryAndChangesNothing) {
  // Sets a known outcome before the capture starts, so these lines stay out of the comparison
  // below.
  command_callback(FakeResult(TaskCompletion::SUCCESS, {point(1, CommandPointState::SUCCESS, CommandStatus::SUCCESS)}));
  StdoutCapture out;
  command_callback(FakeResult(TaskCompletion::FAILURE_NO_COMMS, {}));
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"Received command result with summary: FAILURE_NO_COMMS"}));
  EXPECT_EQ(last_command_outcome(), (CommandOutcome{dnp3::CommandPointState::SUCCESS, dnp3::CommandStatus::SUCCESS}));
}

TEST(CommandWatch, SeesOnlyItsOwnCommand) {
  CommandWatch mine;
  CommandWatch other;
  EXPECT_EQ(mine.outcome(), std::nullopt);

  // Another master's command completes first: the process-wide outcome moves, this watch does not.
  other.callback()(FakeResult(TaskCompletion::SUCCESS, {point(1, CommandPointState::SUCCESS, CommandStatus::SUCCESS)}));
  EXPECT_EQ(mine.outcome(), std::nullopt);
  EXPECT_EQ(other.outcome(), (CommandOutcome{dnp3::CommandPointState::SUCCESS, dnp3::CommandStatus::SUCCESS}));

  mine.callback()(FakeResult(TaskCompletion::FAILURE_RESPONSE_TIMEOUT,
                             {point(2, CommandPointState::OPERATE_FAIL, CommandStatus::UNDEFINED)}));
  EXPECT_EQ(mine.outcome(), (CommandOutcome{dnp3::CommandPointState::OPERATE_FAIL, dnp3::CommandStatus::UNDEFINED}));
  // The process-wide outcome follows whichever command finished last, here the one of this watch.
  EXPECT_EQ(last_command_outcome(),
            (CommandOutcome{dnp3::CommandPointState::OPERATE_FAIL, dnp3::CommandStatus::UNDEFINED}));
}

// The inner block destroys the watch while its callback lives on. The late call must not reach
// into the destroyed watch, yet it still updates the process-wide outcome.
TEST(CommandWatch, ACallbackArrivingAfterTheWatchIsGoneIsHarmless) {
  CommandCallbackT late;
  {
    CommandWatch watch;
    late = watch.callback();
  }
  late(FakeResult(TaskCompletion::SUCCESS, {point(1, CommandPointState::SUCCESS, CommandStatus::SUCCESS)}));
  EXPECT_EQ(last_command_outcome(), (CommandOutcome{dnp3::CommandPointState::SUCCESS, dnp3::CommandStatus::SUCCESS}));
}
