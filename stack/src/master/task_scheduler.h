#pragma once
// Picks the one task a master runs next: priorities, blocking after failures, retry backoff, start
// timeouts of one-shot tasks and periodic due times. Pure code over millisecond timestamps.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "dnp3/enums.h"

namespace dnp3 {

using Millis = int64_t;
constexpr Millis kNever = std::numeric_limits<Millis>::max();

// Priorities of the task kinds: a lower number wins a tie of due times.
namespace priority {
constexpr int COMMAND = 100;
constexpr int CLEAR_RESTART = 120;
constexpr int DISABLE_UNSOLICITED = 130;
constexpr int INTEGRITY_POLL = 150;
constexpr int ENABLE_UNSOLICITED = 170;
constexpr int EVENT_SCAN = 180;
constexpr int USER_SCAN = 190;
}  // namespace priority

// What the scheduler knows of a task. Recurring tasks stay in the scheduler for the master's
// lifetime; one-shot tasks leave it when they start or fail.
struct ScheduledTask {
  virtual ~ScheduledTask() = default;

  int priority = priority::USER_SCAN;
  bool recurring = false;
  bool blocks = false;            // a failure ranks lower-priority tasks behind until success
  bool retry_on_timeout = true;   // recurring: due again after a backoff when it times out
  Millis period = kNever;         // recurring: due this long after a success; kNever = on demand

  Millis due = 0;                 // kNever = idle until demanded
  bool disabled = false;          // after a bad response, until demanded
  bool failed = false;            // a blocking failure not yet cleared by a success
  Millis retry_delay = 0;         // current backoff, 0 before the first timeout
  Millis start_deadline = kNever; // one-shot: fails with a start timeout past this
  uint64_t order = 0;
};

class TaskScheduler {
 public:
  TaskScheduler(Millis retry_period, Millis max_retry_period, Millis start_timeout)
      : retry_period_(retry_period), max_retry_period_(max_retry_period), start_timeout_(start_timeout) {}

  void add(std::shared_ptr<ScheduledTask> task, Millis now);

  struct Selection {
    std::shared_ptr<ScheduledTask> ready;  // due now: start it
    Millis wake = kNever;                  // otherwise, when to look again
  };
  // The task to start now, if any. Does not change anything.
  Selection select(Millis now) const;

  // A selected task begins: a one-shot task leaves the queue.
  void begin(const std::shared_ptr<ScheduledTask>& task);
  // Reschedules a recurring task after it ran.
  void complete(ScheduledTask& task, TaskCompletion result, Millis now);
  // Due now, enabled again, backoff reset (a running task ignores it).
  void demand(ScheduledTask& task, Millis now, bool running);

  // One-shot tasks that waited past their start deadline, removed.
  std::vector<std::shared_ptr<ScheduledTask>> expire(Millis now);
  // Every queued one-shot task, removed (the link went down).
  std::vector<std::shared_ptr<ScheduledTask>> take_one_shots();
  // Removes a task for good (its scan was released).
  void remove(const ScheduledTask* task);

  Millis next_start_deadline() const;
  size_t size() const { return tasks_.size(); }

 private:
  bool is_blocked(const ScheduledTask& task) const;

  Millis retry_period_;
  Millis max_retry_period_;
  Millis start_timeout_;
  uint64_t next_order_ = 0;
  std::vector<std::shared_ptr<ScheduledTask>> tasks_;
};

}  // namespace dnp3
