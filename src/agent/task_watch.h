// SPDX-License-Identifier: Apache-2.0
#pragma once
// Waiting on the loop for a stack task's outcome: the callback completes it on the worker thread,
// the operation's coroutine resumes on the loop, and meanwhile the loop (and in the concurrent mode
// the other clients) goes on.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "agent/op_context.h"
#include "dnp3/outstation_master.h"
#include "server/completion.h"
#include "server/task.h"

// Longest a one-request task may take before the stack ends it: the stack's task start timeout,
// then the request answered within the outstation's response timeout; a second beyond that is left
// for the stack's own verdict to arrive.
inline std::chrono::milliseconds one_request_deadline(const Master& master) {
  constexpr std::chrono::milliseconds TASK_START_TIMEOUT{10000};
  constexpr std::chrono::milliseconds VERDICT_MARGIN{1000};
  return TASK_START_TIMEOUT + std::chrono::milliseconds(master.settings().response_timeout_ms) + VERDICT_MARGIN;
}

// Starts a task (`start` is given the callback of its outcome), waits until it has ended and
// answers from its outcome by `answer`; without an end by `deadline`, the failure named `failed`.
template <class T>
Task await_task(OpContext& ctx, std::string failed, std::chrono::milliseconds deadline,
                std::function<void(std::function<void(const T&)>)> start, std::function<Reply(const T&)> answer) {
  Completion<T> ended;
  start(ended.callback());
  const std::optional<T> result = co_await ctx.waits.until(ended, deadline);
  if (!result)
    co_return Reply::error(failed, "The task did not end within " + std::to_string(deadline.count()) + " ms");
  co_return answer(*result);
}
