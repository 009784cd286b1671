// SPDX-License-Identifier: Apache-2.0
#pragma once
// The kinds of master tasks: start-up requests, reads and commands.
#include <memory>
#include <span>

#include "dnp3stack/commands.h"
#include "master/master_task.h"

namespace dnp3 {

std::shared_ptr<MasterTask> make_clear_restart_task();
std::shared_ptr<MasterTask> make_unsolicited_task(bool enable, ClassField classes);
std::shared_ptr<MasterTask> make_integrity_task(ClassField classes);
std::shared_ptr<MasterTask> make_event_scan_task(ClassField classes);

// User reads (recurring scans and one-off reads alike).
std::shared_ptr<MasterTask> make_class_read_task(ClassField classes, const TaskConfig& config);
std::shared_ptr<MasterTask> make_all_objects_read_task(GroupVariationID gv, const TaskConfig& config);
std::shared_ptr<MasterTask> make_range_read_task(GroupVariationID gv, uint16_t start, uint16_t stop,
                                                 const TaskConfig& config);

using AnyCommand = CommandObject;
std::shared_ptr<MasterTask> make_direct_operate_task(const AnyCommand& command, uint16_t index, IndexQualifierMode mode,
                                                     CommandCallbackT callback, const TaskConfig& config);

}  // namespace dnp3
