// SPDX-License-Identifier: Apache-2.0
#include "master/task_scheduler.h"

#include <algorithm>
#include <tuple>

#include "master/master_task.h"

namespace dnp3 {

namespace {
// A zero retry period would retry a failing task with no pause at all.
constexpr Millis MIN_RETRY_PERIOD = 1;
}  // namespace

// The retry period is raised to at least 1 ms and the maximum to at least that period. The second
// initialiser reads retry_period_, so that member must stay declared first.
template <class Task>
TaskScheduler<Task>::TaskScheduler(Millis retry_period, Millis max_retry_period, Millis start_timeout)
    : retry_period_(std::max(retry_period, MIN_RETRY_PERIOD)),
      max_retry_period_(std::max(max_retry_period, retry_period_)),
      start_timeout_(start_timeout) {}

// A recurring task keeps the due time it came with (0 by default, so due at once); a one-shot gets
// its due time and deadline here.
template <class Task>
void TaskScheduler<Task>::add(TaskPtr task, Millis now) {
  task->order = next_order_++;
  if (!task->recurring) {
    task->due = now;
    task->start_deadline = after(now, start_timeout_);
  }
  tasks_.push_back(std::move(task));
}

template <class Task>
void TaskScheduler<Task>::on_link_up(Millis now) {
  block_until_ = after(now, retry_period_);
  // A new connection (often a restarted outstation) gets its IIN reactions at once.
  for (auto& task : tasks_) indication_cleared(*task);
}

// Only a failed blocking task with a smaller priority number holds others back, and only while it
// still has a retry ahead: one left at NEVER would block with no run coming to clear it.
template <class Task>
bool TaskScheduler<Task>::is_blocked(const ScheduledTask& task, Millis now) const {
  if (now >= block_until_) return false;
  return std::any_of(tasks_.begin(), tasks_.end(), [&](const auto& other) {
    return other->blocks && other->failed && other->due != NEVER && other->priority < task.priority;
  });
}

// The smallest rank wins: unblocked, earlier due, not retrying, lower priority number, older
// order. At now = 1000, a user scan due at 400 and a command due at 900 both count as 1000, so the
// command's 100 beats the scan's 190.
template <class Task>
typename TaskScheduler<Task>::Selection TaskScheduler<Task>::select(Millis now) const {
  Selection out;
  const ScheduledTask* best = nullptr;
  bool best_blocked = false;
  std::tuple<bool, Millis, bool, int, uint64_t> best_rank{};
  for (const auto& task : tasks_) {
    if (!task->recurring) out.wake = std::min(out.wake, task->start_deadline);
    if (task->due == NEVER) continue;
    // Every overdue task counts as due now, so priority decides among them; but a task retrying
    // after a failure goes after those due on schedule, so that requests an outstation never
    // answers cannot take all of the link's time from the scans.
    const bool retrying = task->retry_delay != 0;
    const auto rank =
        std::make_tuple(is_blocked(*task, now), std::max(task->due, now), retrying, task->priority, task->order);
    if (!best || rank < best_rank) {
      best = task.get();
      best_rank = rank;
      best_blocked = std::get<0>(rank);
      // An unblocked task due later outranks a blocked one already due, so a ready task found
      // earlier has to be dropped again here.
      if (task->due <= now) out.ready = task;
      else out.ready.reset();
    }
  }
  if (best && !out.ready) out.wake = std::min(out.wake, best->due);
  // Blocked tasks rank differently once the blocking window closes.
  if (!out.ready && (best_blocked || now < block_until_)) out.wake = std::min(out.wake, block_until_);
  if (out.ready) out.wake = now;
  return out;
}

template <class Task>
void TaskScheduler<Task>::begin(const TaskPtr& task) {
  // Once out of the queue, a started one-shot can no longer be handed out by expire() or
  // take_one_shots().
  if (!task->recurring) remove(task.get());
}

// Zero means no failure yet. With a period of 5000 and a maximum of 60000 the delays run 5000,
// 10000, 20000, 40000, 60000.
template <class Task>
Millis TaskScheduler<Task>::backoff(Millis current) const {
  return current == 0 ? retry_period_ : doubled(current, max_retry_period_);
}

template <class Task>
void TaskScheduler<Task>::complete(ScheduledTask& task, TaskCompletion result, Millis now) {
  if (!task.recurring) return;
  // A fresh order number puts the task behind its equals, so tasks with the same priority and due
  // time take turns.
  task.order = next_order_++;
  if (result == TaskCompletion::SUCCESS) {
    task.failed = false;
    task.retry_delay = 0;
    task.due = after(now, task.period);
    return;
  }
  // Interrupted by the link going down: it runs again as soon as the link is back.
  if (result == TaskCompletion::FAILURE_NO_COMMS) return;
  task.failed = task.blocks;
  const bool retry = task.on_failure == OnFailure::RETRY || (task.on_failure == OnFailure::RETRY_TIMEOUT &&
                                                             result == TaskCompletion::FAILURE_RESPONSE_TIMEOUT);
  if (!retry) {
    task.due = NEVER;
    return;
  }
  task.retry_delay = backoff(task.retry_delay);
  task.due = after(now, task.retry_delay);
}

template <class Task>
void TaskScheduler<Task>::demand(ScheduledTask& task, Millis now, bool running) {
  if (running) return;
  // A zero delay also ends the task's retrying rank in select(), so it competes by priority again;
  // its failed mark stays until a success.
  task.retry_delay = 0;
  task.due = std::min(task.due, now);
}

template <class Task>
void TaskScheduler<Task>::demand_by_indication(ScheduledTask& task, Millis now, bool running) {
  if (running) return;
  // The NEVER test lets the bit wake a task that timed out and was then refused: complete() leaves
  // its retry_delay set although it is idle.
  if (task.retry_delay != 0 && task.due != NEVER) return;
  task.due = std::min(task.due, std::max(now, task.indication_not_before));
}

// Only the pacing changes here; a due time already set stands.
template <class Task>
void TaskScheduler<Task>::indication_persists(ScheduledTask& task, Millis now) {
  task.indication_delay = backoff(task.indication_delay);
  task.indication_not_before = after(now, task.indication_delay);
}

template <class Task>
void TaskScheduler<Task>::indication_cleared(ScheduledTask& task) {
  task.indication_delay = 0;
  task.indication_not_before = 0;
}

template <class Task>
Millis TaskScheduler<Task>::next_start_deadline() const {
  Millis out = NEVER;
  for (const auto& task : tasks_)
    if (!task->recurring) out = std::min(out, task->start_deadline);
  return out;
}

template <class Task>
std::vector<typename TaskScheduler<Task>::TaskPtr> TaskScheduler<Task>::expire(Millis now) {
  std::vector<TaskPtr> out;
  std::erase_if(tasks_, [&](const auto& task) {
    // A deadline equal to now has passed, which matches the wake time select() gives for it.
    if (task->recurring || task->start_deadline > now) return false;
    out.push_back(task);
    return true;
  });
  return out;
}

template <class Task>
std::vector<typename TaskScheduler<Task>::TaskPtr> TaskScheduler<Task>::take_one_shots() {
  std::vector<TaskPtr> out;
  std::erase_if(tasks_, [&](const auto& task) {
    if (task->recurring) return false;
    out.push_back(task);
    return true;
  });
  return out;
}

template <class Task>
void TaskScheduler<Task>::remove(const ScheduledTask* task) {
  std::erase_if(tasks_, [&](const auto& t) { return t.get() == task; });
}

// The member definitions are in this .cpp, so another Task type needs its own instantiation here
// to link.
template class TaskScheduler<ScheduledTask>;
template class TaskScheduler<MasterTask>;

}  // namespace dnp3
