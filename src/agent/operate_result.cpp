// SPDX-License-Identifier: Apache-2.0
#include "agent/operate_result.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 8> NAMES = {"SUCCESS", "REFUSED",  "FAILED",     "UNKNOWN",
                                                   "SENT",    "NOT_SENT", "NOT_ONLINE", "INVALID"};
static_assert(NAMES.size() == static_cast<size_t>(OperateResult::INVALID) + 1, "one name per result");

}  // namespace

std::string_view operate_result_name(OperateResult result) { return NAMES[static_cast<size_t>(result)]; }

OperateResult judge_operate(dnp3::OperateType mode, bool withdrawn, const std::optional<CommandReport>& report) {
  using dnp3::CommandPointState;
  if (withdrawn) return OperateResult::NOT_SENT;
  // Not withdrawn, so it left; no verdict since.
  if (!report) return OperateResult::UNKNOWN;
  if (report->summary != dnp3::TaskCompletion::SUCCESS) {
    switch (report->sent) {
      case dnp3::CommandSent::NOTHING: return OperateResult::NOT_SENT;
      case dnp3::CommandSent::SELECT: return OperateResult::FAILED;  // no OPERATE followed
      case dnp3::CommandSent::OPERATE: return OperateResult::UNKNOWN;
    }
  }
  if (mode == dnp3::OperateType::DIRECT_OPERATE_NO_ACK) return OperateResult::SENT;
  if (!report->last) return OperateResult::REFUSED;  // answered, yet nothing echoed
  switch (report->last->state) {
    case CommandPointState::SUCCESS:
      return report->last->status == dnp3::CommandStatus::SUCCESS ? OperateResult::SUCCESS : OperateResult::REFUSED;
    case CommandPointState::SELECT_FAIL:
    case CommandPointState::INIT: return OperateResult::REFUSED;
    case CommandPointState::SELECT_MISMATCH: return OperateResult::FAILED;
    case CommandPointState::OPERATE_FAIL:
    case CommandPointState::SELECT_SUCCESS: break;
  }
  return OperateResult::UNKNOWN;
}
