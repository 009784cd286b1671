// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a "write" commands for a client's value.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "dnp3stack/commands.h"
#include "server/json.h"

// "bo": true or a number equal to 1 latches on, false or a number equal to 0 latches off; any
// other value (a text, null, 2, 0.5, an object) is refused rather than guessed at.
std::optional<bool> latch_on(const json::Value& value);

// "ao": a number truncated toward zero, true and false as 1 and 0, a text holding a decimal
// integer; refused when none of these or outside the signed 32-bit range.
std::optional<int32_t> analog_integer(const json::Value& value);

// A command of a "write" value in object form and how it is carried out.
struct OutputCommand {
  dnp3::CommandObject command;
  dnp3::OperateType mode = dnp3::OperateType::DIRECT_OPERATE;
};
// The command, or the detail of a refusal: the member at fault and what it must be.
using OutputCommandOrRefusal = std::variant<OutputCommand, std::string>;

// "bo": {"code": C, "count": N, "on_ms": T1, "off_ms": T2, "mode": M}; only "code" is required.
// Without "mode", `default_mode` (the outstation's own command mode).
OutputCommandOrRefusal binary_output_command(const json::Object& form,
                                             dnp3::OperateType default_mode = dnp3::OperateType::DIRECT_OPERATE);

// "ao": {"value": V, "type": T, "mode": M}; only "value" is required.
OutputCommandOrRefusal analog_output_command(const json::Object& form,
                                             dnp3::OperateType default_mode = dnp3::OperateType::DIRECT_OPERATE);

// The command of any value a "bo" (binary) or "ao" point may be given: true, false, a number (or
// for "ao" a decimal text), or one of the two object forms.
OutputCommandOrRefusal output_command(const json::Value& value, bool binary, dnp3::OperateType default_mode);
