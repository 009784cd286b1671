// SPDX-License-Identifier: Apache-2.0
// Device functions: "timesync", "freeze", "restart". Each is answered when its task has ended.
#include <functional>
#include <optional>

#include "agent/device_params.h"
#include "agent/op_call.h"
#include "agent/request_members.h"
#include "agent/task_watch.h"

namespace {

// A device task answered by `answer` for a success, else by the failure named `failed`.
template <class T>
Task await_device_task(OpContext& ctx, std::string_view failed,
                       std::function<void(std::function<void(const T&)>)> start,
                       std::function<dnp3::TaskCompletion(const T&)> summary, std::function<Reply(const T&)> answer) {
  return await_task<T>(ctx, std::string(failed), std::move(start),
                       [failed = std::string(failed), summary, answer](const T& result) {
                         if (summary(result) != dnp3::TaskCompletion::SUCCESS)
                           return Reply::error(failed, dnp3::TaskCompletionToString(summary(result)));
                         return answer(result);
                       });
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
