// Device functions: "timesync", "freeze", "restart". Each is answered when its task has ended.
#include <mutex>
#include <optional>

#include "agent/agent.h"
#include "agent/device_params.h"
#include "agent/request_members.h"

namespace {

// Longest a device task takes: a start timeout (10 s) and two requests of 2 s each (a time sync's
// two steps). The wait ends as soon as the task does, at the next whole second.
constexpr std::chrono::seconds TASK_WAIT_LIMIT{15};
constexpr std::chrono::seconds TASK_WAIT_STEP{1};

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

template <class T>
std::optional<T> await(Agent& agent, const TaskWatch<T>& watch) {
  for (auto waited = std::chrono::seconds(0); waited < TASK_WAIT_LIMIT; waited += TASK_WAIT_STEP) {
    if (auto outcome = watch.outcome()) return outcome;
    agent.wait(TASK_WAIT_STEP);
  }
  return watch.outcome();
}

const std::string NO_END = "The task did not end within " + std::to_string(TASK_WAIT_LIMIT.count()) + " seconds";

// The registered master, or the error reply with `failed` as its message.
Master* registered(Agent& agent, Request& request, const char* failed) {
  const auto oid = agent.registered_oid(request.req->find("oid"));
  if (!oid) {
    request.error(failed, NOT_CONNECTED);
    return nullptr;
  }
  return agent.outstations.find(*oid);
}

}  // namespace

void Agent::handle_timesync(Request& request) {
  constexpr const char* FAILED = "Timesync Failed";
  Master* master = registered(*this, request, FAILED);
  if (!master) return;
  const auto params = parse_timesync_params(request.req->find("params"));
  if (const auto* bad = std::get_if<std::string>(&params)) return request.error(FAILED, *bad);
  const auto& asked = std::get<TimesyncParams>(params);
  TaskWatch<dnp3::TimeSyncResult> watch;
  master->sync_time(asked.method, watch.callback());
  const auto result = await(*this, watch);
  if (!result) return request.error(FAILED, NO_END);
  if (result->summary != dnp3::TaskCompletion::SUCCESS)
    return request.error(FAILED, dnp3::TaskCompletionToString(result->summary));
  json::Value delay = result->delayMs ? json::Value(*result->delayMs) : json::Value(nullptr);
  request.success(json::Object{{"result", "SUCCESS"}, {"method", asked.name}, {"delay_ms", std::move(delay)}});
}

void Agent::handle_freeze(Request& request) {
  constexpr const char* FAILED = "Freeze Failed";
  Master* master = registered(*this, request, FAILED);
  if (!master) return;
  const auto params = parse_freeze_params(request.req->find("params"));
  if (const auto* bad = std::get_if<std::string>(&params)) return request.error(FAILED, *bad);
  const auto& asked = std::get<FreezeParams>(params);
  TaskWatch<dnp3::TaskCompletion> watch;
  master->freeze(asked.type(), watch.callback());
  const auto result = await(*this, watch);
  if (!result) return request.error(FAILED, NO_END);
  if (*result != dnp3::TaskCompletion::SUCCESS) return request.error(FAILED, dnp3::TaskCompletionToString(*result));
  request.success(json::Object{{"result", "SUCCESS"}, {"clear", asked.clear}, {"ack", asked.ack}});
}

void Agent::handle_restart(Request& request) {
  constexpr const char* FAILED = "Restart Failed";
  Master* master = registered(*this, request, FAILED);
  if (!master) return;
  const auto params = parse_restart_params(request.req->find("params"));
  if (const auto* bad = std::get_if<std::string>(&params)) return request.error(FAILED, *bad);
  TaskWatch<dnp3::RestartResult> watch;
  master->restart(std::get<RestartParams>(params).type, watch.callback());
  const auto result = await(*this, watch);
  if (!result) return request.error(FAILED, NO_END);
  if (result->summary != dnp3::TaskCompletion::SUCCESS)
    return request.error(FAILED, dnp3::TaskCompletionToString(result->summary));
  request.success(json::Object{{"result", "SUCCESS"}, {"delay_ms", result->delay.GetMilliseconds()}});
}
