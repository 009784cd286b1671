// SPDX-License-Identifier: Apache-2.0
#pragma once
// The outstation's point database: every point's current value, quality, event class, the
// variations it is reported in, and (for outputs) how the device answers a command on it.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dnp3::outstation {

enum class PointKind : uint8_t {
  BINARY,
  DOUBLE_BIT,
  COUNTER,
  FROZEN_COUNTER,
  ANALOG,
  BINARY_OUTPUT,
  ANALOG_OUTPUT,
  TIME_AND_INTERVAL,
};
inline constexpr size_t POINT_KINDS = 8;

// Short names used on the command line, in the database file and in output lines.
std::string_view kind_name(PointKind kind);
std::optional<PointKind> kind_from_name(std::string_view name);

// DNP3 groups of the kind's static objects, event objects and commands (0 when there are none).
uint8_t static_group(PointKind kind);
uint8_t event_group(PointKind kind);
// The kind whose static objects are of `group`, if any.
std::optional<PointKind> kind_of_static_group(uint8_t group);

struct Point {
  // Binary kinds: 0 or 1; double-bit: 0..3; counters: an unsigned 32-bit count.
  double value = 0;
  // The quality bits; value bits (binary 0x80, double-bit 0xC0) are taken from `value`.
  uint8_t flags = 0x01;
  // DNP3 time in ms: frozen counters' freeze time, time-and-interval's time.
  uint64_t time = 0;
  uint32_t interval = 0;  // time-and-interval only
  uint8_t units = 0;      // time-and-interval only
  uint8_t static_variation = 0;
  uint8_t event_variation = 0;
  uint8_t event_class = 0;       // 0 = no events, else 1..3
  uint8_t command_status = 0;    // status byte answered to commands on this output
  uint32_t answer_delay_ms = 0;  // wait before answering a command on this output
  bool trip_close_only = false;  // binary output: refuses every control code but TRIP and CLOSE pulses
};

struct Database {
  std::array<std::vector<Point>, POINT_KINDS> points;
  // Class 0 responses also carry objects of the kinds field devices add (see library_objects).
  bool library_objects = false;

  std::vector<Point>& of(PointKind kind) { return points[static_cast<size_t>(kind)]; }
  const std::vector<Point>& of(PointKind kind) const { return points[static_cast<size_t>(kind)]; }
  Point* find(PointKind kind, uint32_t index);
};

// The built-in database: `count` points of each kind with recognisable values, event class
// (i % 3) + 1, and variations alternating every five points between two of each kind's forms.
Database default_database(uint16_t count = 10);

// Whether `variation` is one the simulator can report for the kind's static or event objects: a
// row of the object table with the kind's values, not obsolete (defined with the encoders).
bool static_variation_supported(PointKind kind, uint8_t variation);
bool event_variation_supported(PointKind kind, uint8_t variation);

// The state bits merged into a flags byte: binary state in bit 7, double-bit state in bits 6-7.
uint8_t flags_with_state(PointKind kind, double value, uint8_t flags);

}  // namespace dnp3::outstation
