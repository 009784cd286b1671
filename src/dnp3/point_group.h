// SPDX-License-Identifier: Apache-2.0
#pragma once
// The group keys of requests and event records ("bi", "ai", ...): one per point kind that a read
// names, read once into the stack's PointKind.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "dnp3stack/point_kind.h"

inline constexpr std::array<std::pair<std::string_view, dnp3::PointKind>, 7> POINT_KEYS = {{
    {"bi", dnp3::PointKind::BINARY},
    {"dbi", dnp3::PointKind::DOUBLE_BIT_BINARY},
    {"bo", dnp3::PointKind::BINARY_OUTPUT_STATUS},
    {"c", dnp3::PointKind::COUNTER},
    {"fc", dnp3::PointKind::FROZEN_COUNTER},
    {"ai", dnp3::PointKind::ANALOG},
    {"ao", dnp3::PointKind::ANALOG_OUTPUT_STATUS},
}};

constexpr std::optional<dnp3::PointKind> parse_point_key(std::string_view key) {
  for (const auto& [name, kind] : POINT_KEYS) {
    if (name == key) return kind;
  }
  return std::nullopt;
}

// The key of a kind that has one; "ti" (time and interval) is named by no request.
constexpr std::string_view point_key(dnp3::PointKind kind) {
  for (const auto& [name, k] : POINT_KEYS) {
    if (k == kind) return name;
  }
  return "ti";
}
