// SPDX-License-Identifier: Apache-2.0
#pragma once
// Point index texts as clients write them in "read" and "write" requests ("07" is index 7).
#include <cstdint>
#include <optional>
#include <string_view>

struct PointIndex {
  // False when the text is not a decimal integer (an optional sign, then digits only).
  bool decimal = false;
  // The index; absent for a decimal integer that names no point (negative, or beyond 65535).
  std::optional<uint16_t> index;
};

PointIndex parse_point_index(std::string_view text);
