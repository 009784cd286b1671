// SPDX-License-Identifier: Apache-2.0
// Device functions: "timesync", "freeze", "restart". Each is answered when its task has ended.
#include <functional>
#include <mutex>
#include <optional>

#include "agent/device_params.h"
#include "agent/op_call.h"
#include "agent/request_members.h"

namespace {

// Longest a device task takes: a start timeout (10 s) and two requests of 2 s each (a time sync's
// two steps). The reply follows the task's end within a tenth of a second.
constexpr std::chrono::seconds TASK_WAIT_LIMIT{15};
constexpr std::chrono::milliseconds TASK_WAIT_STEP{100};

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

const std::string NO_END = "The task did not end within " + std::to_string(TASK_WAIT_LIMIT.count()) + " seconds";

// Starts a device task (`start` is given the callback of its outcome), waits on the loop in steps
// until it has ended, so that the loop (and in the concurrent mode the other clients) goes on
// meanwhile, and answers from its outcome: `answer` for a success, else the failure named `failed`.
template <class T>
Task await_device_task(OpContext& ctx, std::string_view failed,
                       std::function<void(std::function<void(const T&)>)> start,
                       std::function<dnp3::TaskCompletion(const T&)> summary, std::function<Reply(const T&)> answer) {
  TaskWatch<T> watch;
  start(watch.callback());
  for (auto waited = std::chrono::milliseconds(0); !watch.outcome() && waited < TASK_WAIT_LIMIT;
       waited += TASK_WAIT_STEP) {
    co_await ctx.waits.sleep(TASK_WAIT_STEP);
  }
  const auto result = watch.outcome();
  if (!result) co_return Reply::error(failed, NO_END);
  if (summary(*result) != dnp3::TaskCompletion::SUCCESS) {
    co_return Reply::error(failed, dnp3::TaskCompletionToString(summary(*result)));
  }
  co_return answer(*result);
}

}  // namespace

Task op_timesync(OpCall call) {
  const auto params = parse_timesync_params(call.params);
  if (const auto* bad = std::get_if<std::string>(&params)) return call.failed(*bad);
  Master& master = *call.master;
  // Without a method: the outstation's own "time_sync" setting, or LAN when it has none.
  const dnp3::TimeSyncMode setting = master.settings().time_sync;
  const dnp3::TimeSyncMode method = std::get<TimesyncParams>(params).method.value_or(
      setting == dnp3::TimeSyncMode::None ? dnp3::TimeSyncMode::LAN : setting);
  return await_device_task<dnp3::TimeSyncResult>(
      call.ctx, call.row().failed, [&master, method](auto done) { master.sync_time(method, std::move(done)); },
      [](const dnp3::TimeSyncResult& r) { return r.summary; },
      [method](const dnp3::TimeSyncResult& r) {
        json::Value delay = r.delayMs ? json::Value(*r.delayMs) : json::Value(nullptr);
        return Reply::success(
            json::Object{{"result", "SUCCESS"}, {"method", time_sync_word(method)}, {"delay_ms", std::move(delay)}});
      });
}

Task op_freeze(OpCall call) {
  const auto params = parse_freeze_params(call.params);
  if (const auto* bad = std::get_if<std::string>(&params)) return call.failed(*bad);
  const FreezeParams asked = std::get<FreezeParams>(params);
  Master& master = *call.master;
  return await_device_task<dnp3::TaskCompletion>(
      call.ctx, call.row().failed, [&master, asked](auto done) { master.freeze(asked.type(), std::move(done)); },
      [](const dnp3::TaskCompletion& r) { return r; },
      [asked](const dnp3::TaskCompletion&) {
        return Reply::success(json::Object{{"result", "SUCCESS"}, {"clear", asked.clear}, {"ack", asked.ack}});
      });
}

Task op_restart(OpCall call) {
  const auto params = parse_restart_params(call.params);
  if (const auto* bad = std::get_if<std::string>(&params)) return call.failed(*bad);
  const RestartParams asked = std::get<RestartParams>(params);
  Master& master = *call.master;
  return await_device_task<dnp3::RestartResult>(
      call.ctx, call.row().failed, [&master, asked](auto done) { master.restart(asked.type, std::move(done)); },
      [](const dnp3::RestartResult& r) { return r.summary; },
      [](const dnp3::RestartResult& r) {
        return Reply::success(json::Object{{"result", "SUCCESS"}, {"delay_ms", r.delay.GetMilliseconds()}});
      });
}
