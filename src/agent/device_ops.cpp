// Device functions: "timesync", "freeze", "restart". Each is answered when its task has ended.
#include <mutex>
#include <optional>

#include "agent/device_params.h"
#include "agent/operations.h"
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

}  // namespace

// Each waits in steps until its task has ended, so that the loop (and in the concurrent mode the
// other clients) goes on meanwhile; an outstation deleted during the wait is not touched again.

Task op_timesync(OpContext& ctx, Request& request) {
  constexpr const char* FAILED = "Timesync Failed";
  const auto oid = ctx.registered_oid(request.req->find("oid"));
  if (!oid) co_return Reply::error(FAILED, NOT_CONNECTED);
  const auto params = parse_timesync_params(request.req->find("params"));
  if (const auto* bad = std::get_if<std::string>(&params)) co_return Reply::error(FAILED, *bad);
  TimesyncParams asked = std::get<TimesyncParams>(params);
  Master& master = ctx.registry.at(*oid);
  const json::Value* given = request.req->find("params");
  if (!given || given->is_null() || member(*given, "method").is_null()) {
    // Without a method: the outstation's own "time_sync" setting, or LAN when it has none.
    switch (master.settings().time_sync) {
      case TimeSync::NON_LAN: asked = {dnp3::TimeSyncMode::NonLAN, "non_lan"}; break;
      case TimeSync::WRITE: asked = {dnp3::TimeSyncMode::Write, "write"}; break;
      case TimeSync::LAN:
      case TimeSync::NONE: break;
    }
  }
  TaskWatch<dnp3::TimeSyncResult> watch;
  master.sync_time(asked.method, watch.callback());
  for (auto waited = std::chrono::milliseconds(0); !watch.outcome() && waited < TASK_WAIT_LIMIT;
       waited += TASK_WAIT_STEP) {
    co_await ctx.waits.sleep(TASK_WAIT_STEP);
  }
  const auto result = watch.outcome();
  if (!result) co_return Reply::error(FAILED, NO_END);
  if (result->summary != dnp3::TaskCompletion::SUCCESS) {
    co_return Reply::error(FAILED, dnp3::TaskCompletionToString(result->summary));
  }
  json::Value delay = result->delayMs ? json::Value(*result->delayMs) : json::Value(nullptr);
  co_return Reply::success(json::Object{{"result", "SUCCESS"}, {"method", asked.name}, {"delay_ms", std::move(delay)}});
}

Task op_freeze(OpContext& ctx, Request& request) {
  constexpr const char* FAILED = "Freeze Failed";
  const auto oid = ctx.registered_oid(request.req->find("oid"));
  if (!oid) co_return Reply::error(FAILED, NOT_CONNECTED);
  const auto params = parse_freeze_params(request.req->find("params"));
  if (const auto* bad = std::get_if<std::string>(&params)) co_return Reply::error(FAILED, *bad);
  const auto& asked = std::get<FreezeParams>(params);
  TaskWatch<dnp3::TaskCompletion> watch;
  ctx.registry.at(*oid).freeze(asked.type(), watch.callback());
  for (auto waited = std::chrono::milliseconds(0); !watch.outcome() && waited < TASK_WAIT_LIMIT;
       waited += TASK_WAIT_STEP) {
    co_await ctx.waits.sleep(TASK_WAIT_STEP);
  }
  const auto result = watch.outcome();
  if (!result) co_return Reply::error(FAILED, NO_END);
  if (*result != dnp3::TaskCompletion::SUCCESS) co_return Reply::error(FAILED, dnp3::TaskCompletionToString(*result));
  co_return Reply::success(json::Object{{"result", "SUCCESS"}, {"clear", asked.clear}, {"ack", asked.ack}});
}

Task op_restart(OpContext& ctx, Request& request) {
  constexpr const char* FAILED = "Restart Failed";
  const auto oid = ctx.registered_oid(request.req->find("oid"));
  if (!oid) co_return Reply::error(FAILED, NOT_CONNECTED);
  const auto params = parse_restart_params(request.req->find("params"));
  if (const auto* bad = std::get_if<std::string>(&params)) co_return Reply::error(FAILED, *bad);
  TaskWatch<dnp3::RestartResult> watch;
  ctx.registry.at(*oid).restart(std::get<RestartParams>(params).type, watch.callback());
  for (auto waited = std::chrono::milliseconds(0); !watch.outcome() && waited < TASK_WAIT_LIMIT;
       waited += TASK_WAIT_STEP) {
    co_await ctx.waits.sleep(TASK_WAIT_STEP);
  }
  const auto result = watch.outcome();
  if (!result) co_return Reply::error(FAILED, NO_END);
  if (result->summary != dnp3::TaskCompletion::SUCCESS) {
    co_return Reply::error(FAILED, dnp3::TaskCompletionToString(result->summary));
  }
  co_return Reply::success(json::Object{{"result", "SUCCESS"}, {"delay_ms", result->delay.GetMilliseconds()}});
}
