// SPDX-License-Identifier: Apache-2.0
#include "master/task_scheduler.h"

#include <gtest/gtest.h>

namespace dnp3 {
namespace {

// Drives the task scheduler with made-up times passed as plain numbers, so no test waits or reads
// a clock. A test builds tasks with the two helpers, adds them, then calls select, begin and
// complete itself and checks which task is ready or the due time left in it. Several tests skip
// select and begin, because only the due time set by complete matters to them. googletest builds
// the fixture anew for each test, so no scheduler state carries over.
constexpr Millis RETRY = 5000;
constexpr Millis MAX_RETRY = 60000;
constexpr Millis START_TIMEOUT = 10000;

// By default the task is overdue from time 0, and a success leaves it idle until it is demanded.
std::shared_ptr<ScheduledTask> recurring(int prio, bool blocks, Millis due = 0, Millis period = NEVER) {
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
  TaskScheduler<> s{RETRY, MAX_RETRY, START_TIMEOUT};
};

TEST_F(SchedulerTest, OverdueTasksRunByPriorityThenInsertionOrder) {
  auto scan_a = recurring(priority::USER_SCAN, false);
  auto scan_b = recurring(priority::USER_SCAN, false);
  auto enable = recurring(priority::ENABLE_UNSOLICITED, true);
  auto disable = recurring(priority::DISABLE_UNSOLICITED, true);
  // Enable goes in before disable, which must run first, so only priority can explain the result;
  // the scans tie on priority, so insertion order decides.
  for (auto& t : {scan_a, scan_b, enable, disable}) s.add(t, 0);

  std::vector<ScheduledTask*> order;
  for (Millis now = 100; order.size() < 4; now += 100) {
    auto sel = s.select(now);
    // ASSERT leaves the test when nothing is ready, before the null pointer is used below.
    ASSERT_TRUE(sel.ready);
    order.push_back(sel.ready.get());
    s.begin(sel.ready);
    s.complete(*sel.ready, TaskCompletion::SUCCESS, now);
  }
  EXPECT_EQ(order, (std::vector<ScheduledTask*>{disable.get(), enable.get(), scan_a.get(), scan_b.get()}));
  EXPECT_FALSE(s.select(1000).ready);  // start-up tasks idle after success, scans have no period
}

// A start-up task that fails ranks the scans behind it, but only within one retry period of the
// link coming up: an outstation that never answers it cannot hold the scans back for longer.
TEST_F(SchedulerTest, FailedBlockingTaskHoldsBackLowerPrioritiesOnlyEarlyAfterLinkUp) {
  auto integrity = recurring(priority::INTEGRITY_POLL, true);
  auto scan = recurring(priority::USER_SCAN, false);
  s.add(integrity, 0);
  s.add(scan, 0);
  s.on_link_up(0);
  s.begin(integrity);
  // The poll's retry falls at 1000 + 5000 = 6000, after the window closes at 5000, so the scan
  // gets its turn in between.
  s.complete(*integrity, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, 1000);

  auto sel = s.select(1000);
  EXPECT_FALSE(sel.ready) << "the scan waits behind the failed integrity poll";
  EXPECT_EQ(sel.wake, RETRY) << "until the window after link-up closes";

  auto command = one_shot(priority::COMMAND);
  s.add(command, 1000);
  EXPECT_EQ(s.select(1000).ready, command);
  // The command is never completed here; beginning it is enough to keep the next select from
  // returning it.
  s.begin(command);

  EXPECT_EQ(s.select(RETRY).ready, scan) << "the window closed before the poll's retry";
  s.complete(*scan, TaskCompletion::SUCCESS, RETRY);
  EXPECT_EQ(s.select(1000 + RETRY).ready, integrity);
}

TEST_F(SchedulerTest, TimeoutsBackOffDoublingToTheCapAndResetOnSuccess) {
  auto scan = recurring(priority::USER_SCAN, false, 0, 1000);
  s.add(scan, 0);
  Millis now = 0;
  std::vector<Millis> delays;
  for (int i = 0; i < 6; ++i) {
    // The due times run 5000, 15000, 35000, 75000, 135000, 195000: the fifth delay would double to
    // 80000 but stops at the cap.
    s.complete(*scan, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, now);
    delays.push_back(scan->due - now);
    now = scan->due;
  }
  EXPECT_EQ(delays, (std::vector<Millis>{5000, 10000, 20000, 40000, 60000, 60000}));
  s.complete(*scan, TaskCompletion::SUCCESS, now);
  EXPECT_EQ(scan->due, now + 1000) << "a success returns to the period";
  s.complete(*scan, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, now);
  EXPECT_EQ(scan->due, now + RETRY);
}

TEST_F(SchedulerTest, WhatEachFailurePolicyDoesAfterATimeoutAndARefusal) {
  struct Case {
    OnFailure policy;
    TaskCompletion result;
    Millis due;  // after failing at 1000
  };
  // RETRY_TIMEOUT is the policy that tells the two results apart: silence is retried, a bad
  // response idles the task.
  const Case cases[] = {
      {OnFailure::RETRY, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, 1000 + RETRY},
      {OnFailure::RETRY, TaskCompletion::FAILURE_BAD_RESPONSE, 1000 + RETRY},
      {OnFailure::RETRY_TIMEOUT, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, 1000 + RETRY},
      {OnFailure::RETRY_TIMEOUT, TaskCompletion::FAILURE_BAD_RESPONSE, NEVER},
      {OnFailure::WAIT_DEMAND, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, NEVER},
      {OnFailure::WAIT_DEMAND, TaskCompletion::FAILURE_BAD_RESPONSE, NEVER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.policy) << " " << TaskCompletionToString(c.result));
    auto task = recurring(priority::USER_SCAN, true, 0, 1000);
    task->on_failure = c.policy;
    s.add(task, 0);
    // Opens the window in which a failed blocking task holds others back, so the select at 1000
    // shows that an idle one does not.
    s.on_link_up(0);
    s.complete(*task, c.result, 1000);
    EXPECT_EQ(task->due, c.due);
    // An idle task no longer blocks anything: it cannot succeed until demanded.
    auto other = recurring(priority::USER_SCAN + 1, false);
    s.add(other, 1000);
    if (c.due == NEVER) {
      EXPECT_EQ(s.select(1000).ready, other);
    }
    // A plain demand pulls the task forward even from a retry due at 6000.
    s.demand(*task, 2000, false);
    EXPECT_EQ(task->due, 2000);
    // The cases share one scheduler, so a task left behind could be picked in a later case.
    s.remove(task.get());
    s.remove(other.get());
  }
}

TEST_F(SchedulerTest, IndicationDemandsArePacedWhileTheBitPersists) {
  auto restart = recurring(priority::CLEAR_RESTART, true, NEVER);
  restart->on_failure = OnFailure::WAIT_DEMAND;
  s.add(restart, 0);
  s.demand_by_indication(*restart, 100, false);
  EXPECT_EQ(restart->due, 100) << "the first demand is answered at once";
  std::vector<Millis> gaps;
  Millis now = 100;
  for (int i = 0; i < 6; ++i) {
    s.complete(*restart, TaskCompletion::FAILURE_BAD_RESPONSE, now);
    // The gap counts from this time, not from the demand a millisecond later: the first round
    // fails at 100, is demanded at 101 and falls due at 5100.
    s.indication_persists(*restart, now);
    s.demand_by_indication(*restart, now + 1, false);
    gaps.push_back(restart->due - now);
    now = restart->due;
  }
  EXPECT_EQ(gaps, (std::vector<Millis>{5000, 10000, 20000, 40000, 60000, 60000}));
  TaskScheduler<>::indication_cleared(*restart);
  s.complete(*restart, TaskCompletion::SUCCESS, now);
  s.demand_by_indication(*restart, now + 1, false);
  EXPECT_EQ(restart->due, now + 1) << "a bit seen clear resets the pacing";
  // Starts a new wait, so that the immediate due time below can only come from the link-up.
  s.complete(*restart, TaskCompletion::FAILURE_BAD_RESPONSE, now);
  s.indication_persists(*restart, now);
  s.on_link_up(now + 2);
  s.demand_by_indication(*restart, now + 3, false);
  EXPECT_EQ(restart->due, now + 3) << "and so does a new connection";

  // A task waiting for its retry after a failure keeps its retry time.
  auto integrity = recurring(priority::INTEGRITY_POLL, true);
  s.add(integrity, 0);
  s.complete(*integrity, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, 0);
  s.demand_by_indication(*integrity, 10, false);
  EXPECT_EQ(integrity->due, RETRY);
}

TEST_F(SchedulerTest, DemandWhileRunningIsLost) {
  auto scan = recurring(priority::USER_SCAN, false, 0, 60000);
  s.add(scan, 0);
  s.begin(scan);
  // Completion at 20 sets the due time to 20 + 60000 = 60020, so this demand leaves no second run
  // behind.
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
  // The deadlines are 0 + 10000 and 4000 + 10000 = 14000, and the earlier one is reported. The
  // deadline itself counts as expired: 9999 takes nothing, 10000 takes the first task.
  EXPECT_EQ(s.next_start_deadline(), START_TIMEOUT);
  EXPECT_TRUE(s.expire(START_TIMEOUT - 1).empty());
  auto expired = s.expire(START_TIMEOUT);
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
