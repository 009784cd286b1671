// SPDX-License-Identifier: Apache-2.0
#include "agent/point_index.h"

// Reads an optional sign and digits, telling text that is no integer apart from an integer that
// names no point.
PointIndex parse_point_index(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return {};
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return {};
    // Saturate: any larger number names no point either.
    value = value > UINT16_MAX ? value : value * 10 + static_cast<uint32_t>(c - '0');
  }
  // "-0" is index 0, while "-5" and "65536" are decimal without an index.
  if (value > UINT16_MAX || (negative && value != 0)) return {true, std::nullopt};
  return {true, static_cast<uint16_t>(value)};
}
