// SPDX-License-Identifier: Apache-2.0
// Response fragments -> the tasks of chosen objects (attribute read, read of chosen headers, class
// assignment): the first byte picks the task, the rest is a sequence of fragments, each a 1-byte
// length and that many APDU bytes, fed in turn until the task is done.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/app_header.h"
#include "master/object_request_tasks.h"

using namespace dnp3;

namespace {

std::shared_ptr<MasterTask> task_for(uint8_t pick) {
  switch (pick % 3) {
    case 0: return make_attribute_read_task(AttributeQuery{}, {}, TaskConfig::Default());
    case 1: return make_object_read_task({ObjectHeaderSpec::All(30, 0)}, {}, TaskConfig::Default());
    default:
      return make_assign_class_task({ClassAssignment{1, {ObjectHeaderSpec::All(1, 0)}}}, {}, TaskConfig::Default());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto task = task_for(data[0]);
  if (task->request(0).empty()) __builtin_trap();
  ISOEHandler soe;
  const Logger logger;
  TaskContext ctx{soe, logger, nullptr, 1000};
  FragmentResult result{false};
  bool first = true;
  for (size_t at = 1; at < size && !result.done;) {
    const size_t n = std::min<size_t>(data[at], size - at - 1);
    const std::span<const uint8_t> apdu(data + at + 1, n);
    at += 1 + n;
    const auto header = app::parse_response_header(apdu);
    if (!header) continue;
    result = task->on_fragment(*header, apdu.subspan(app::RESPONSE_HEADER_SIZE), first, ctx);
    first = false;
  }
  task->on_complete(result.done ? result.completion : TaskCompletion::FAILURE_RESPONSE_TIMEOUT);
  return 0;
}
