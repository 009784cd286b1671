// SPDX-License-Identifier: Apache-2.0
#pragma once
// Waiting on the loop for a stack task's outcome: the callback sets it on the worker thread, the
// operation looks in steps on the main thread, so that the loop (and in the concurrent mode the
// other clients) goes on meanwhile.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/op_context.h"
#include "server/task.h"

// Longest a device task takes: a start timeout (10 s) and two requests of 2 s each (a time sync's
// two steps). The reply follows the task's end within a tenth of a second.
inline constexpr std::chrono::seconds TASK_WAIT_LIMIT{15};
inline constexpr std::chrono::milliseconds TASK_WAIT_STEP{100};

inline const std::string NO_END = "The task did not end within " + std::to_string(TASK_WAIT_LIMIT.count()) + " seconds";

// One task's outcome, set on the worker thread and read on the main thread.
template <class T>
class TaskWatch {
 public:
  // Shared with the callback, which may run after the watch is gone.
  auto callback() const {
    return [slot = slot_](const T& outcome) {
      std::lock_guard lock(slot->lock);
      slot->outcome = outcome;
    };
  }
  std::optional<T> outcome() const {
    std::lock_guard lock(slot_->lock);
    return slot_->outcome;
  }

 private:
  struct Slot {
    std::mutex lock;
    std::optional<T> outcome;
  };
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

// Starts a task (`start` is given the callback of its outcome), waits until it has ended and
// answers from its outcome by `answer`; without an end in time, the failure named `failed`.
template <class T>
Task await_task(OpContext& ctx, std::string failed, std::function<void(std::function<void(const T&)>)> start,
                std::function<Reply(const T&)> answer) {
  TaskWatch<T> watch;
  start(watch.callback());
  for (auto waited = std::chrono::milliseconds(0); !watch.outcome() && waited < TASK_WAIT_LIMIT;
       waited += TASK_WAIT_STEP) {
    co_await ctx.waits.sleep(TASK_WAIT_STEP);
  }
  const auto result = watch.outcome();
  if (!result) co_return Reply::error(failed, NO_END);
  co_return answer(*result);
}
