// SPDX-License-Identifier: Apache-2.0
#pragma once
// Command tasks: direct operate, select-before-operate and direct operate without answer of one
// point.
#include <memory>

#include "dnp3stack/commands.h"
#include "master/command_gate.h"
#include "master/master_task.h"

namespace dnp3 {

// `gate` may be null: the command cannot be withdrawn.
std::shared_ptr<MasterTask> make_command_task(const CommandObject& command, uint16_t index, OperateType type,
                                              IndexQualifierMode mode, CommandCallbackT callback,
                                              const TaskConfig& config, std::shared_ptr<CommandGate> gate);

}  // namespace dnp3
