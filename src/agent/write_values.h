#pragma once
// What a "write" commands for a client's value.
#include <cstdint>
#include <optional>

#include "server/json.h"

// "bo": true or a number equal to 1 latches on, false or a number equal to 0 latches off; any
// other value (a text, null, 2, 0.5, an object) is refused rather than guessed at.
std::optional<bool> latch_on(const json::Value& value);

// "ao": a number truncated toward zero, true and false as 1 and 0, a text holding a decimal
// integer; refused when none of these or outside the signed 32-bit range.
std::optional<int32_t> analog_integer(const json::Value& value);
