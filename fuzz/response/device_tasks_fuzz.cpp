// SPDX-License-Identifier: Apache-2.0
// Response APDU bytes -> the device tasks (time sync by each method, freeze, restart): the first
// byte picks the task, the rest answers each of its requests in turn.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/app_header.h"
#include "master/device_tasks.h"

using namespace dnp3;

namespace {

std::shared_ptr<MasterTask> task_for(uint8_t pick) {
  switch (pick % 6) {
    case 0: return make_time_sync_task(TimeSyncMode::LAN, true, std::make_shared<MasterStats>(), {});
    case 1: return make_time_sync_task(TimeSyncMode::NonLAN, false, std::make_shared<MasterStats>(), {});
    case 2: return make_time_sync_task(TimeSyncMode::Write, false, nullptr, {});
    case 3: return make_freeze_task(static_cast<FreezeType>((pick / 6) % 4), {}, TaskConfig::Default());
    default: return make_restart_task(pick % 6 == 4 ? RestartType::COLD : RestartType::WARM, {}, TaskConfig::Default());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto task = task_for(data[0]);
  const std::span<const uint8_t> apdu(data + 1, size - 1);
  const auto header = app::parse_response_header(apdu);
  if (!header) return 0;
  ISOEHandler soe;
  const Logger logger;
  TaskContext ctx{soe, logger, nullptr, 1000};
  // A task never asks for more than two requests; the same answer stands in for each.
  FragmentResult result;
  for (int step = 0; step < 3; ++step) {
    task->on_sending(step, 1797436396212);
    if (task->request(static_cast<uint8_t>(step)).empty()) __builtin_trap();
    result = task->on_fragment(*header, apdu.subspan(app::RESPONSE_HEADER_SIZE), true, ctx);
    if (!result.again) break;
    if (step == 2) __builtin_trap();
  }
  if (result.quiet_for < 0) __builtin_trap();
  task->on_complete(result.completion);
  return 0;
}
