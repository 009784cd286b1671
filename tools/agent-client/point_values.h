// SPDX-License-Identifier: Apache-2.0
#pragma once
// The VALUE of a write's INDEX=VALUE word as the JSON value the agent takes.
#include <optional>
#include <string>

namespace client {

// "on", "off" (also true/false/1/0): a plain latch, JSON true or false. Otherwise a code (latch_on,
// latch_off, pulse or pulse_on, pulse_off, trip, close; on and off with fields too) followed by
// ':'-separated fields: a mode (direct, select, direct_no_ack), xN for the count, and up to two
// numbers, the on and off times in ms. Sets `why` and returns nothing when the text is none of these.
std::optional<std::string> binary_output_value(const std::string& text, std::string& why);

// "250": a 32-bit integer as today. "12.5:float", "-7:int16:select": the value, then fields naming
// the type (int16, int32, float, double) and the mode.
std::optional<std::string> analog_output_value(const std::string& text, std::string& why);

}  // namespace client
