// SPDX-License-Identifier: Apache-2.0
// Master::send_command: commands in every form and mode the stack carries out.
#include "dnp3/output_command.h"

#include <vector>

#include "dnp3/outstation_master.h"

namespace {

// What a command sent without answer reports once it left: every point SUCCESS, as a direct
// operate that was echoed.
class SentResult final : public dnp3::ICommandTaskResult {
 public:
  explicit SentResult(const dnp3::ICommandTaskResult& sent) : ICommandTaskResult(sent.summary, sent.sent) {
    sent.ForeachItem([this](dnp3::CommandPointResult item) {
      item.state = dnp3::CommandPointState::SUCCESS;
      item.status = dnp3::CommandStatus::SUCCESS;
      items_.push_back(item);
    });
  }
  size_t Count() const override { return items_.size(); }
  void Foreach(dnp3::IVisitor<dnp3::CommandPointResult>& visitor) const override {
    for (const auto& item : items_) visitor.OnValue(item);
  }

 private:
  std::vector<dnp3::CommandPointResult> items_;
};

}  // namespace

dnp3::CommandCallbackT sent_as_echoed(dnp3::CommandCallbackT callback) {
  return [inner = std::move(callback)](const dnp3::ICommandTaskResult& result) {
    if (result.summary != dnp3::TaskCompletion::SUCCESS) return inner(result);
    inner(SentResult(result));
  };
}

std::shared_ptr<dnp3::ICommandHandle> Master::send_command(const dnp3::CommandObject& command, uint16_t index,
                                                           dnp3::OperateType mode, dnp3::CommandCallbackT callback) {
  return master->Operate(command, index, mode, std::move(callback));
}
