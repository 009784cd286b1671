// SPDX-License-Identifier: Apache-2.0
#pragma once
// The group keys of "read" and "write" ("bi", "ai", ...), read once into an enum.
#include <cstdint>
#include <optional>
#include <string_view>

enum class PointGroup : uint8_t { BI, AI, BO, AO, C, FC, DBI };

inline std::optional<PointGroup> parse_point_group(std::string_view key) {
  if (key == "bi") return PointGroup::BI;
  if (key == "ai") return PointGroup::AI;
  if (key == "bo") return PointGroup::BO;
  if (key == "ao") return PointGroup::AO;
  if (key == "c") return PointGroup::C;
  if (key == "fc") return PointGroup::FC;
  if (key == "dbi") return PointGroup::DBI;
  return std::nullopt;
}
