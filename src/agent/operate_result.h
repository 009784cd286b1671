// SPDX-License-Identifier: Apache-2.0
#pragma once
// What "operate" tells of each point: whether the outstation carried the command out, refused it,
// may have acted, or never got it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "dnp3/command_outcome.h"

enum class OperateResult : uint8_t {
  SUCCESS,     // echoed with state and status SUCCESS
  REFUSED,     // answered, not carried out: another status, a refused select, or no echo
  FAILED,      // not carried out: the select's echo differed, or the select went unanswered
  UNKNOWN,     // sent and then not answered in full: the outstation may have acted
  SENT,        // a direct operate without answer, written to the link
  NOT_SENT,    // never reached the link: withdrawn, not started in time, or the link down
  NOT_ONLINE,  // the output's last reported status is not online: nothing was sent
  INVALID,     // a value the agent cannot carry out, or a read-only group: nothing was sent
};

std::string_view operate_result_name(OperateResult result);

// The result of a command handed to the stack in `mode`: `withdrawn` when it was taken back before
// it left, else `report`, its end as the stack reported it (none when none came in time).
OperateResult judge_operate(dnp3::OperateType mode, bool withdrawn, const std::optional<CommandReport>& report);
