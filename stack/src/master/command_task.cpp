// SPDX-License-Identifier: Apache-2.0
#include "master/command_task.h"

#include <algorithm>

#include "app/command_match.h"
#include "app/requests.h"

namespace dnp3 {

namespace {

// Runs a command on one point as a task: request() encodes it, on_fragment() checks the echoed
// answer, and on_complete() hands the point results to the callback. Select-before-operate takes
// two rounds through the same object, with operating_ telling them apart: a select whose points
// all succeed asks for another round, in which request() sends OPERATE. The gate, if there is one,
// decides in on_complete() whether the callback still runs.
bool selected(const CommandPointResult& p) {
  return p.state == CommandPointState::SUCCESS && p.status == CommandStatus::SUCCESS;
}

// The select's echo in the terms of a select: refused points SELECT_FAIL with the outstation's
// status, points echoed with other values SELECT_MISMATCH.
void as_select_results(std::vector<CommandPointResult>& points) {
  for (auto& p : points) {
    // SUCCESS at this stage means only that the values were echoed; the outstation's verdict is in
    // status, which is left as it is. A point with state SUCCESS and a refusing status therefore
    // becomes SELECT_FAIL.
    if (p.state == CommandPointState::SUCCESS) p.state = CommandPointState::SELECT_FAIL;
    else if (p.state == CommandPointState::OPERATE_FAIL) p.state = CommandPointState::SELECT_MISMATCH;
  }
}

class CommandTask final : public MasterTask {
 public:
  CommandTask(const CommandObject& command, uint16_t index, OperateType type, IndexQualifierMode mode,
              CommandCallbackT callback, TaskConfig config, std::shared_ptr<CommandGate> gate)
      : MasterTask(MasterTaskType::USER_TASK, "Command Task", std::move(config)),
        type_(type),
        mode_(mode),
        callback_(std::move(callback)),
        gate_(std::move(gate)) {
    priority = priority::COMMAND;
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          // decay strips const and the reference, so T is the plain command type.
          headers_.emplace_back(std::vector<app::IndexedCommand<T>>{{c, index}});
        },
        command);
    // Taken from the header built above; these are the results reported if no answer replaces
    // them.
    points_ = app::initial_results(headers_);
  }

  std::vector<uint8_t> request(uint8_t seq) const override {
    auto apdu = app::command_request(seq, function(), headers_, mode_);
    return apdu ? std::move(*apdu) : std::vector<uint8_t>{};
  }

  FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool,
                             TaskContext& ctx) override {
    if (!header.control.fir || !header.control.fin) {
      ctx.logger.log(flags::WARN, "Command response in more than one fragment");
      return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
    }
    auto match = app::match_command_response(headers_, mode_, objects);
    if (match.summary != TaskCompletion::SUCCESS) return {true, match.summary};
    points_ = std::move(match.points);
    // Direct operate has one round, and the OPERATE answer ends the second one, so both report the
    // matched points as they are.
    if (type_ != OperateType::SELECT_BEFORE_OPERATE || operating_) return {true, TaskCompletion::SUCCESS};
    // A refused select still completes with SUCCESS, as the exchange itself worked; the refusal is
    // in the point results and no OPERATE follows.
    if (!std::all_of(points_.begin(), points_.end(), selected)) {
      as_select_results(points_);
      return {true, TaskCompletion::SUCCESS};
    }
    for (auto& p : points_) p.state = CommandPointState::SELECT_SUCCESS;
    operating_ = true;
    return {true, TaskCompletion::SUCCESS, true};
  }

  void on_complete(TaskCompletion result) override {
    if (gate_ && !gate_->release()) return;
    if (!callback_) return;
    // After a failure the points may still hold the select's results, so they are put back to
    // their initial state.
    if (result != TaskCompletion::SUCCESS) points_ = app::initial_results(headers_);
    callback_(app::CommandTaskResult(result, std::move(points_), sent_));
  }

  void on_sent() override {
    // operating_ changes only once the select is answered, so the first send of
    // select-before-operate records SELECT and the second OPERATE.
    sent_ = type_ == OperateType::SELECT_BEFORE_OPERATE && !operating_ ? CommandSent::SELECT : CommandSent::OPERATE;
  }

  bool release() override { return !gate_ || gate_->release(); }
  bool expects_response() const override { return type_ != OperateType::DIRECT_OPERATE_NO_ACK; }

 private:
  app::FunctionCode function() const {
    switch (type_) {
      case OperateType::DIRECT_OPERATE: break;
      case OperateType::SELECT_BEFORE_OPERATE:
        return operating_ ? app::FunctionCode::OPERATE : app::FunctionCode::SELECT;
      case OperateType::DIRECT_OPERATE_NO_ACK: return app::FunctionCode::DIRECT_OPERATE_NR;
    }
    return app::FunctionCode::DIRECT_OPERATE;
  }

  OperateType type_;
  IndexQualifierMode mode_;
  CommandCallbackT callback_;
  std::shared_ptr<CommandGate> gate_;
  std::vector<app::CommandHeader> headers_;
  std::vector<CommandPointResult> points_;
  bool operating_ = false;  // select-before-operate: the select succeeded, the OPERATE is out
  CommandSent sent_ = CommandSent::NOTHING;
};

}  // namespace

std::shared_ptr<MasterTask> make_command_task(const CommandObject& command, uint16_t index, OperateType type,
                                              IndexQualifierMode mode, CommandCallbackT callback,
                                              const TaskConfig& config, std::shared_ptr<CommandGate> gate) {
  return std::make_shared<CommandTask>(command, index, type, mode, std::move(callback), config, std::move(gate));
}

}  // namespace dnp3
