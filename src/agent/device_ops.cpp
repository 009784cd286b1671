// SPDX-License-Identifier: Apache-2.0
// Device functions: "timesync", "freeze", "restart". Each is answered when its task has ended.
#include <functional>
#include <optional>
#include <string>

#include "agent/device_params.h"
#include "agent/op_call.h"
#include "agent/request_members.h"
#include "server/completion.h"

namespace {

// Longest a device task may take before the stack ends it: the stack's task start timeout, then
// each of its requests answered within the outstation's response timeout; a second beyond that
// is left for the stack's own verdict to arrive.
constexpr std::chrono::milliseconds TASK_START_TIMEOUT{10000};
constexpr std::chrono::milliseconds VERDICT_MARGIN{1000};

std::chrono::milliseconds task_deadline(const Master& master, int requests) {
  return TASK_START_TIMEOUT + requests * std::chrono::milliseconds(master.settings().response_timeout_ms) +
         VERDICT_MARGIN;
}

std::string no_end(std::chrono::milliseconds deadline) {
  return "The task did not end within " + std::to_string(deadline.count()) + " ms";
}

// Starts a device task (`start` is given the callback of its outcome) and waits on the loop for its
// end, so that the loop (and in the concurrent mode the other clients) goes on meanwhile; answers
// from its outcome: `answer` for a success, else the failure named `failed`.
template <class T>
Task await_device_task(OpContext& ctx, std::string_view failed, std::chrono::milliseconds deadline,
                       std::function<void(std::function<void(const T&)>)> start,
                       std::function<dnp3::TaskCompletion(const T&)> summary, std::function<Reply(const T&)> answer) {
  Completion<T> ended;
  start(ended.callback());
  const std::optional<T> result = co_await ctx.waits.until(ended, deadline);
  if (!result) co_return Reply::error(failed, no_end(deadline));
  if (summary(*result) != dnp3::TaskCompletion::SUCCESS) {
    co_return Reply::error(failed, dnp3::TaskCompletionToString(summary(*result)));
  }
  co_return answer(*result);
}

}  // namespace

Task op_timesync(OpCall call) {
  const auto params = parse_timesync_params(call.params);
  if (!params) return call.failed(params.error());
  Master& master = *call.master;
  // Without a method: the outstation's own "time_sync" setting, or LAN when it has none.
  const dnp3::TimeSyncMode setting = master.settings().time_sync;
  const dnp3::TimeSyncMode method =
      params->method.value_or(setting == dnp3::TimeSyncMode::None ? dnp3::TimeSyncMode::LAN : setting);
  // LAN and non-LAN syncs take two requests (record the time or measure the delay, then write).
  const int requests = method == dnp3::TimeSyncMode::Write ? 1 : 2;
  return await_device_task<dnp3::TimeSyncResult>(
      call.ctx, call.row().failed, task_deadline(master, requests),
      [&master, method](auto done) { master.sync_time(method, std::move(done)); },
      [](const dnp3::TimeSyncResult& r) { return r.summary; },
      [method](const dnp3::TimeSyncResult& r) {
        json::Value delay = r.delayMs ? json::Value(*r.delayMs) : json::Value(nullptr);
        return Reply::success(
            json::Object{{"result", "SUCCESS"}, {"method", time_sync_word(method)}, {"delay_ms", std::move(delay)}});
      });
}

Task op_freeze(OpCall call) {
  const auto params = parse_freeze_params(call.params);
  if (!params) return call.failed(params.error());
  const FreezeParams asked = *params;
  Master& master = *call.master;
  return await_device_task<dnp3::TaskCompletion>(
      call.ctx, call.row().failed, task_deadline(master, 1),
      [&master, asked](auto done) { master.freeze(asked.type(), std::move(done)); },
      [](const dnp3::TaskCompletion& r) { return r; },
      [asked](const dnp3::TaskCompletion&) {
        return Reply::success(json::Object{{"result", "SUCCESS"}, {"clear", asked.clear}, {"ack", asked.ack}});
      });
}

Task op_restart(OpCall call) {
  const auto params = parse_restart_params(call.params);
  if (!params) return call.failed(params.error());
  const RestartParams asked = *params;
  Master& master = *call.master;
  return await_device_task<dnp3::RestartResult>(
      call.ctx, call.row().failed, task_deadline(master, 1),
      [&master, asked](auto done) { master.restart(asked.type, std::move(done)); },
      [](const dnp3::RestartResult& r) { return r.summary; },
      [](const dnp3::RestartResult& r) {
        return Reply::success(json::Object{{"result", "SUCCESS"}, {"delay_ms", r.delay.GetMilliseconds()}});
      });
}
