// SPDX-License-Identifier: Apache-2.0
#include "outstation/database.h"

namespace dnp3::outstation {
namespace {

constexpr std::array<std::string_view, POINT_KINDS> NAMES = {"bi", "dbi", "c", "fc", "ai", "bo", "ao", "ti"};
constexpr std::array<uint8_t, POINT_KINDS> STATIC_GROUPS = {1, 3, 20, 21, 30, 10, 40, 50};
constexpr std::array<uint8_t, POINT_KINDS> EVENT_GROUPS = {2, 4, 22, 23, 32, 11, 42, 0};

// Start of the built-in values (2020-01-01T00:00:00Z).
constexpr uint64_t EPOCH2020 = 1577836800000ULL;

}  // namespace

std::string_view kind_name(PointKind kind) { return NAMES[static_cast<size_t>(kind)]; }

std::optional<PointKind> kind_from_name(std::string_view name) {
  for (size_t i = 0; i < NAMES.size(); ++i) {
    if (NAMES[i] == name) return static_cast<PointKind>(i);
  }
  return std::nullopt;
}

uint8_t static_group(PointKind kind) { return STATIC_GROUPS[static_cast<size_t>(kind)]; }
uint8_t event_group(PointKind kind) { return EVENT_GROUPS[static_cast<size_t>(kind)]; }

Point* Database::find(PointKind kind, uint32_t index) {
  auto& list = of(kind);
  return index < list.size() ? &list[index] : nullptr;
}

uint8_t flags_with_state(PointKind kind, double value, uint8_t flags) {
  switch (kind) {
    case PointKind::BINARY:
    case PointKind::BINARY_OUTPUT: return static_cast<uint8_t>((flags & 0x7F) | (value != 0 ? 0x80 : 0));
    case PointKind::DOUBLE_BIT: return static_cast<uint8_t>((flags & 0x3F) | ((static_cast<unsigned>(value) & 3) << 6));
    default: return flags;
  }
}

Database default_database(uint16_t count) {
  // Per kind: the static and event variations of points i % 10 < 5, then of the others.
  struct Spread {
    uint8_t static_low, static_high, event_low, event_high;
  };
  constexpr std::array<Spread, POINT_KINDS> SPREADS = {{
      {2, 1, 1, 2},  // bi: g1v2 / g1v1, g2v1 / g2v2
      {2, 2, 1, 2},  // dbi: g3v2, g4v1 / g4v2
      {1, 5, 1, 5},  // c: g20v1 / g20v5, g22v1 / g22v5
      {1, 5, 1, 5},  // fc: g21v1 / g21v5, g23v1 / g23v5
      {5, 1, 7, 1},  // ai: g30v5 / g30v1, g32v7 / g32v1
      {2, 2, 1, 2},  // bo: g10v2, g11v1 / g11v2
      {1, 3, 1, 7},  // ao: g40v1 / g40v3, g42v1 / g42v7
      {4, 4, 0, 0},  // ti: g50v4, no events
  }};
  Database db;
  for (size_t k = 0; k < POINT_KINDS; ++k) {
    const auto kind = static_cast<PointKind>(k);
    auto& list = db.points[k];
    list.resize(count);
    for (uint16_t i = 0; i < count; ++i) {
      Point& p = list[i];
      const bool low = i % 10 < 5;
      p.static_variation = low ? SPREADS[k].static_low : SPREADS[k].static_high;
      p.event_variation = low ? SPREADS[k].event_low : SPREADS[k].event_high;
      p.event_class = kind == PointKind::TIME_AND_INTERVAL ? 0 : static_cast<uint8_t>(i % 3 + 1);
      switch (kind) {
        case PointKind::BINARY: p.value = i % 2; break;
        case PointKind::DOUBLE_BIT: p.value = i % 4; break;
        case PointKind::COUNTER: p.value = 1000 + i; break;
        case PointKind::FROZEN_COUNTER:
          p.value = 2000 + i;
          p.time = EPOCH2020;
          break;
        case PointKind::ANALOG: p.value = 100.5 + i; break;
        case PointKind::BINARY_OUTPUT: p.value = i % 2 == 0 ? 1 : 0; break;
        case PointKind::ANALOG_OUTPUT: p.value = 10.0 * i; break;
        case PointKind::TIME_AND_INTERVAL:
          p.time = EPOCH2020 + 1000ULL * i;
          p.interval = 10u * (i + 1u);
          p.units = 2;
          p.flags = 0;
          break;
      }
    }
  }
  return db;
}

std::optional<PointKind> kind_of_static_group(uint8_t group) {
  for (size_t k = 0; k < POINT_KINDS; ++k) {
    if (static_group(static_cast<PointKind>(k)) == group) return static_cast<PointKind>(k);
  }
  return std::nullopt;
}

}  // namespace dnp3::outstation
