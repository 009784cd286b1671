#include "master/task_scheduler.h"

#include <algorithm>
#include <tuple>

namespace dnp3 {

void TaskScheduler::add(std::shared_ptr<ScheduledTask> task, Millis now) {
  task->order = next_order_++;
  if (!task->recurring) {
    task->due = now;
    task->start_deadline = now + start_timeout_;
  }
  tasks_.push_back(std::move(task));
}

bool TaskScheduler::is_blocked(const ScheduledTask& task) const {
  return std::any_of(tasks_.begin(), tasks_.end(), [&](const auto& other) {
    return other->blocks && other->failed && !other->disabled && other->priority < task.priority;
  });
}

TaskScheduler::Selection TaskScheduler::select(Millis now) const {
  Selection out;
  const ScheduledTask* best = nullptr;
  std::tuple<bool, Millis, int, uint64_t> best_rank{};
  for (const auto& task : tasks_) {
    if (!task->recurring) out.wake = std::min(out.wake, task->start_deadline);
    if (task->disabled || task->due == kNever) continue;
    // Every overdue task counts as due now, so priority decides among them.
    const auto rank = std::make_tuple(is_blocked(*task), std::max(task->due, now), task->priority, task->order);
    if (!best || rank < best_rank) {
      best = task.get();
      best_rank = rank;
      if (task->due <= now) out.ready = task;
      else out.ready.reset();
    }
  }
  if (best && !out.ready) out.wake = std::min(out.wake, best->due);
  if (out.ready) out.wake = now;
  return out;
}

void TaskScheduler::begin(const std::shared_ptr<ScheduledTask>& task) {
  if (!task->recurring) remove(task.get());
}

void TaskScheduler::complete(ScheduledTask& task, TaskCompletion result, Millis now) {
  if (!task.recurring) return;
  task.order = next_order_++;
  switch (result) {
    case TaskCompletion::SUCCESS:
      task.failed = false;
      task.retry_delay = 0;
      task.due = task.period == kNever ? kNever : now + task.period;
      break;
    case TaskCompletion::FAILURE_RESPONSE_TIMEOUT:
      task.failed = task.blocks;
      if (!task.retry_on_timeout) {
        task.due = kNever;
        break;
      }
      task.retry_delay = task.retry_delay == 0 ? retry_period_ : std::min(task.retry_delay * 2, max_retry_period_);
      task.due = now + task.retry_delay;
      break;
    case TaskCompletion::FAILURE_NO_COMMS:
      // Interrupted by the link going down: it runs again as soon as the link is back.
      break;
    default:
      task.failed = task.blocks;
      task.disabled = true;
      break;
  }
}

void TaskScheduler::demand(ScheduledTask& task, Millis now, bool running) {
  if (running) return;
  task.disabled = false;
  task.retry_delay = 0;
  task.due = std::min(task.due, now);
}

Millis TaskScheduler::next_start_deadline() const {
  Millis out = kNever;
  for (const auto& task : tasks_)
    if (!task->recurring) out = std::min(out, task->start_deadline);
  return out;
}

std::vector<std::shared_ptr<ScheduledTask>> TaskScheduler::expire(Millis now) {
  std::vector<std::shared_ptr<ScheduledTask>> out;
  std::erase_if(tasks_, [&](const auto& task) {
    if (task->recurring || task->start_deadline > now) return false;
    out.push_back(task);
    return true;
  });
  return out;
}

std::vector<std::shared_ptr<ScheduledTask>> TaskScheduler::take_one_shots() {
  std::vector<std::shared_ptr<ScheduledTask>> out;
  std::erase_if(tasks_, [&](const auto& task) {
    if (task->recurring) return false;
    out.push_back(task);
    return true;
  });
  return out;
}

void TaskScheduler::remove(const ScheduledTask* task) {
  std::erase_if(tasks_, [&](const auto& t) { return t.get() == task; });
}

}  // namespace dnp3
