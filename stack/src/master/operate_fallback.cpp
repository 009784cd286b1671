// SPDX-License-Identifier: Apache-2.0
// IMaster::Operate for masters that implement only DirectOperate.
#include "app/command_match.h"
#include "dnp3stack/master.h"
#include "master/command_gate.h"

namespace dnp3 {

// Forwards a direct operate to DirectOperate with the command's concrete type and refuses any
// other type through the callback; both paths return a gate that is already released.
std::shared_ptr<ICommandHandle> IMaster::Operate(const CommandObject& command, uint16_t index, OperateType type,
                                                 CommandCallbackT callback, const TaskConfig& config) {
  auto gate = std::make_shared<CommandGate>();
  gate->release();
  if (type == OperateType::DIRECT_OPERATE) {
    std::visit([&](const auto& c) { DirectOperate(c, index, std::move(callback), config); }, command);
  } else if (callback) {
    // This runs before Operate returns, so the caller hears of the refusal before it holds the
    // handle.
    callback(app::CommandTaskResult(TaskCompletion::FAILURE_MESSAGE_FORMAT_ERROR,
                                    {CommandPointResult{0, index, CommandPointState::INIT, CommandStatus::UNDEFINED}}));
  }
  return gate;
}

}  // namespace dnp3
