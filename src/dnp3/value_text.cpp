// SPDX-License-Identifier: Apache-2.0
#include "dnp3/value_text.h"

#include <charconv>

// Renders stored values and flags for log lines, one overload per value type, so the logging
// template can call value_text for whichever kind it files.
std::string value_text(bool value) { return value ? "true" : "false"; }

std::string value_text(uint32_t value) { return std::to_string(value); }

std::string value_text(double value) {
  // The longest shortest-form double has 24 characters (-1.7976931348623157e+308), so the
  // conversion always fits and its error code goes unread.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;  // shortest form that reads back
  return std::string(text, end);
}

std::string value_text(dnp3::DoubleBit value) { return dnp3::DoubleBitToString(value); }

std::string value_text(const TimeInterval& value) {
  return "(" + std::to_string(value.time) + ", " + std::to_string(value.interval) + ")";
}

std::string flags_text(std::optional<uint8_t> flags) { return flags ? std::to_string(*flags) : "null"; }
