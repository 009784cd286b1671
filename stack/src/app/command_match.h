// SPDX-License-Identifier: Apache-2.0
#pragma once
// Compares a command response with the request it answers, item by item.
#include <cstdint>
#include <span>
#include <vector>

#include "app/requests.h"
#include "dnp3stack/commands.h"

namespace dnp3::app {

// One result per commanded item, in request order, all INIT / UNDEFINED: the outcome of a command
// that got no usable answer.
std::vector<CommandPointResult> initial_results(std::span<const CommandHeader> commands);

struct CommandMatch {
  TaskCompletion summary = TaskCompletion::SUCCESS;
  std::vector<CommandPointResult> points;
};

// `commands` and `mode` as given to CommandRequest; `objects` are the response's object bytes
// (after the 4-byte header) of a single-fragment answer. Echoes must keep header position, type,
// qualifier, object position, index and values.
CommandMatch match_command_response(std::span<const CommandHeader> commands, IndexQualifierMode mode,
                                    std::span<const uint8_t> objects);

// The result handed to a command callback.
class CommandTaskResult final : public ICommandTaskResult {
 public:
  CommandTaskResult(TaskCompletion summary, std::vector<CommandPointResult> points,
                    CommandSent sent = CommandSent::NOTHING)
      : ICommandTaskResult(summary, sent), points_(std::move(points)) {}
  size_t Count() const override { return points_.size(); }
  void Foreach(IVisitor<CommandPointResult>& visitor) const override {
    for (const auto& p : points_) visitor.OnValue(p);
  }

 private:
  std::vector<CommandPointResult> points_;
};

}  // namespace dnp3::app
