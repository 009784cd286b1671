// SPDX-License-Identifier: Apache-2.0
#pragma once
// Picks the one task a master runs next: priorities, blocking after failures, retry backoff, pacing
// of tasks that IIN bits ask for, start timeouts of one-shot tasks and periodic due times. Pure code
// over millisecond timestamps.
#include <cstdint>
#include <memory>
#include <vector>

#include "dnp3stack/enums.h"
#include "master/clock.h"

namespace dnp3 {

// Priorities of the task kinds: a lower number wins a tie of due times.
namespace priority {
constexpr int CONFIRM = 90;  // a held CONFIRM released: the outstation waits for it
constexpr int COMMAND = 100;
constexpr int FUNCTION = 110;  // freeze, restart, time sync asked for by the user
constexpr int CLEAR_RESTART = 120;
constexpr int LINK_STATUS = 125;  // a keep-alive's status request, for the line's turn
constexpr int DISABLE_UNSOLICITED = 130;
constexpr int INTEGRITY_POLL = 150;
constexpr int TIME_SYNC = 160;
constexpr int ENABLE_UNSOLICITED = 170;
constexpr int EVENT_SCAN = 180;
constexpr int USER_SCAN = 190;
}  // namespace priority

// What a recurring task does after it failed.
enum class OnFailure : uint8_t {
  RETRY,          // any failure: due again after the retry backoff (reads: they must keep collecting)
  RETRY_TIMEOUT,  // a timeout retries with backoff; a refusal leaves it idle until demanded
  WAIT_DEMAND,    // idle until demanded again (tasks only IIN bits ask for)
};

// What the scheduler knows of a task. Recurring tasks stay in the scheduler for the master's
// lifetime; one-shot tasks leave it when they start or fail.
struct ScheduledTask {
  virtual ~ScheduledTask() = default;

  int priority = priority::USER_SCAN;
  bool recurring = false;
  bool blocks = false;  // a failure ranks lower-priority tasks behind it, early after link-up
  OnFailure on_failure = OnFailure::RETRY;
  Millis period = NEVER;  // recurring: due this long after a success; NEVER = on demand

  Millis due = 0;                 // NEVER = idle until demanded
  bool failed = false;            // a blocking failure not yet cleared by a success
  Millis retry_delay = 0;         // current backoff, 0 before the first failure
  Millis start_deadline = NEVER;  // one-shot: fails with a start timeout past this
  // Pacing of the demands an IIN bit makes while it stays set.
  Millis indication_delay = 0;
  Millis indication_not_before = 0;
  uint64_t order = 0;
};

// `Task` is ScheduledTask or a kind of it: the tasks come back as what they were added as.
template <class Task = ScheduledTask>
class TaskScheduler {
 public:
  using TaskPtr = std::shared_ptr<Task>;

  // Durations in milliseconds, NEVER for "never".
  TaskScheduler(Millis retry_period, Millis max_retry_period, Millis start_timeout);

  void add(TaskPtr task, Millis now);

  // The link came up: blocking after failures holds only for one retry period from now, so that
  // no start-up task that keeps failing holds integrity polls and scans back for longer; the
  // pacing of IIN demands starts afresh.
  void on_link_up(Millis now);

  struct Selection {
    TaskPtr ready;        // due now: start it
    Millis wake = NEVER;  // otherwise, when to look again
  };
  // The task to start now, if any. Does not change anything.
  Selection select(Millis now) const;

  // A selected task begins: a one-shot task leaves the queue.
  void begin(const TaskPtr& task);
  // Reschedules a recurring task after it ran.
  void complete(ScheduledTask& task, TaskCompletion result, Millis now);
  // The user's demand: due now, backoff reset (a running task ignores it).
  void demand(ScheduledTask& task, Millis now, bool running);
  // An IIN bit's demand: due now, or when the bit's pacing allows; a task waiting for a retry after
  // a failure keeps its retry time.
  void demand_by_indication(ScheduledTask& task, Millis now, bool running);
  // The task ran and the bit that asks for it is still set (or the task failed): the next demand by
  // the bit waits the retry backoff, doubling up to the maximum.
  void indication_persists(ScheduledTask& task, Millis now);
  // The bit was seen clear: its next demand is answered at once.
  static void indication_cleared(ScheduledTask& task);

  // One-shot tasks that waited past their start deadline, removed.
  std::vector<TaskPtr> expire(Millis now);
  // Every queued one-shot task, removed (the link went down).
  std::vector<TaskPtr> take_one_shots();
  // Removes a task for good (its scan was released).
  void remove(const ScheduledTask* task);

  Millis next_start_deadline() const;
  size_t size() const { return tasks_.size(); }

 private:
  bool is_blocked(const ScheduledTask& task, Millis now) const;
  Millis backoff(Millis current) const;

  Millis retry_period_;
  Millis max_retry_period_;
  Millis start_timeout_;
  Millis block_until_ = 0;
  uint64_t next_order_ = 0;
  std::vector<TaskPtr> tasks_;
};

}  // namespace dnp3
