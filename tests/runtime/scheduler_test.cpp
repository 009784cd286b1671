#include "master/task_scheduler.h"

#include <gtest/gtest.h>

namespace dnp3 {
namespace {

constexpr Millis kRetry = 5000;
constexpr Millis kMaxRetry = 60000;
constexpr Millis kStartTimeout = 10000;

std::shared_ptr<ScheduledTask> recurring(int prio, bool blocks, Millis due = 0, Millis period = kNever) {
  auto t = std::make_shared<ScheduledTask>();
  t->priority = prio;
  t->recurring = true;
  t->blocks = blocks;
  t->due = due;
  t->period = period;
  return t;
}

std::shared_ptr<ScheduledTask> one_shot(int prio) {
  auto t = std::make_shared<ScheduledTask>();
  t->priority = prio;
  return t;
}

struct SchedulerTest : ::testing::Test {
  TaskScheduler s{kRetry, kMaxRetry, kStartTimeout};
};

TEST_F(SchedulerTest, OverdueTasksRunByPriorityThenInsertionOrder) {
  auto scan_a = recurring(priority::USER_SCAN, false);
  auto scan_b = recurring(priority::USER_SCAN, false);
  auto enable = recurring(priority::ENABLE_UNSOLICITED, true);
  auto disable = recurring(priority::DISABLE_UNSOLICITED, true);
  for (auto& t : {scan_a, scan_b, enable, disable}) s.add(t, 0);

  std::vector<ScheduledTask*> order;
  for (Millis now = 100; order.size() < 4; now += 100) {
    auto sel = s.select(now);
    ASSERT_TRUE(sel.ready);
    order.push_back(sel.ready.get());
    s.begin(sel.ready);
    s.complete(*sel.ready, TaskCompletion::SUCCESS, now);
  }
  EXPECT_EQ(order, (std::vector<ScheduledTask*>{disable.get(), enable.get(), scan_a.get(), scan_b.get()}));
  EXPECT_FALSE(s.select(1000).ready);  // start-up tasks idle after success, scans have no period
}

TEST_F(SchedulerTest, FailedBlockingTaskHoldsBackLowerPrioritiesButNotCommands) {
  auto integrity = recurring(priority::INTEGRITY_POLL, true);
  auto scan = recurring(priority::USER_SCAN, false);
  s.add(integrity, 0);
  s.add(scan, 0);
  s.begin(integrity);
  s.complete(*integrity, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, 1000);

  auto sel = s.select(1000);
  EXPECT_FALSE(sel.ready) << "the scan waits for the integrity poll's retry";
  EXPECT_EQ(sel.wake, 1000 + kRetry);

  auto command = one_shot(priority::COMMAND);
  s.add(command, 1000);
  EXPECT_EQ(s.select(1000).ready, command);
  s.begin(command);

  EXPECT_EQ(s.select(1000 + kRetry).ready, integrity);
  s.complete(*integrity, TaskCompletion::SUCCESS, 7000);
  EXPECT_EQ(s.select(7000).ready, scan);
}

TEST_F(SchedulerTest, TimeoutsBackOffDoublingToTheCapAndResetOnSuccess) {
  auto scan = recurring(priority::USER_SCAN, false, 0, 1000);
  s.add(scan, 0);
  Millis now = 0;
  std::vector<Millis> delays;
  for (int i = 0; i < 6; ++i) {
    s.complete(*scan, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, now);
    delays.push_back(scan->due - now);
    now = scan->due;
  }
  EXPECT_EQ(delays, (std::vector<Millis>{5000, 10000, 20000, 40000, 60000, 60000}));
  s.complete(*scan, TaskCompletion::SUCCESS, now);
  EXPECT_EQ(scan->due, now + 1000) << "a success returns to the period";
  s.complete(*scan, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, now);
  EXPECT_EQ(scan->due, now + kRetry);
}

TEST_F(SchedulerTest, BadResponseDisablesUntilDemandedAndDoesNotBlock) {
  auto disable = recurring(priority::DISABLE_UNSOLICITED, true);
  auto scan = recurring(priority::USER_SCAN, false, 0, 1000);
  s.add(disable, 0);
  s.add(scan, 0);
  s.complete(*disable, TaskCompletion::FAILURE_BAD_RESPONSE, 0);
  EXPECT_EQ(s.select(0).ready, scan);

  s.complete(*scan, TaskCompletion::FAILURE_BAD_RESPONSE, 0);
  EXPECT_FALSE(s.select(100000).ready) << "a scan dead after a bad response stays dead";
  s.demand(*scan, 200000, false);
  EXPECT_EQ(s.select(200000).ready, scan);
}

TEST_F(SchedulerTest, DemandWhileRunningIsLost) {
  auto scan = recurring(priority::USER_SCAN, false, 0, 60000);
  s.add(scan, 0);
  s.begin(scan);
  s.demand(*scan, 10, true);
  s.complete(*scan, TaskCompletion::SUCCESS, 20);
  EXPECT_EQ(scan->due, 60020);
  s.demand(*scan, 30, false);
  EXPECT_EQ(s.select(30).ready, scan);
}

TEST_F(SchedulerTest, OneShotTasksExpireAtTheirStartDeadlineAndLeaveOnLinkDown) {
  auto first = one_shot(priority::USER_SCAN);
  auto second = one_shot(priority::USER_SCAN);
  s.add(first, 0);
  s.add(second, 4000);
  EXPECT_EQ(s.next_start_deadline(), kStartTimeout);
  EXPECT_TRUE(s.expire(kStartTimeout - 1).empty());
  auto expired = s.expire(kStartTimeout);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0], first);

  auto recurring_scan = recurring(priority::USER_SCAN, false);
  s.add(recurring_scan, 0);
  auto taken = s.take_one_shots();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0], second);
  EXPECT_EQ(s.size(), 1u);
}

TEST_F(SchedulerTest, WaitsForTheEarliestDueTask) {
  auto later = recurring(priority::USER_SCAN, false, 5000);
  auto sooner = recurring(priority::USER_SCAN, false, 3000);
  s.add(later, 0);
  s.add(sooner, 0);
  auto sel = s.select(1000);
  EXPECT_FALSE(sel.ready);
  EXPECT_EQ(sel.wake, 3000);
}

}  // namespace
}  // namespace dnp3
