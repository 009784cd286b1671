// SPDX-License-Identifier: Apache-2.0
#pragma once
// Encoding of the measurement objects an outstation reports, one object at a time, in the
// little-endian layouts of each group and variation. Packed variations (g1v1, g3v1, g10v1) are
// written bit by bit by the fragment writer; these functions cover every variation with a byte
// layout.
#include <cstdint>
#include <vector>

#include "outstation/database.h"

namespace dnp3::outstation {

using Bytes = std::vector<uint8_t>;

// Bits per object of a packed variation, or 0 when the variation has a byte layout.
unsigned packed_bits(uint8_t group, uint8_t variation);

// The value bits of a packed object: binary state, or the double-bit state.
uint8_t packed_value(PointKind kind, const Point& point);

// Appends the static object of `point` in `variation`; false if the variation is not supported.
bool encode_static(PointKind kind, uint8_t variation, const Point& point, Bytes& out);

// One event as the device recorded it.
struct EventValue {
  double value = 0;
  uint8_t flags = 0;  // the quality bits, as in Point
  uint64_t time = 0;
};

// Appends an event object in `variation` (not the CTO-relative g2v3/g4v3, which need the common
// time: see encode_relative_event); false if the variation is not supported.
bool encode_event(PointKind kind, uint8_t variation, const EventValue& event, Bytes& out);

// g2v3 / g4v3: flags and a 16-bit time relative to the fragment's common time object.
void encode_relative_event(PointKind kind, const EventValue& event, uint16_t relative_ms, Bytes& out);

// Integer forms of a measured value: truncated toward zero and clamped to the type's range.
// `clamped` tells whether the value did not fit.
int32_t to_i32(double v, bool& clamped);
int16_t to_i16(double v, bool& clamped);

}  // namespace dnp3::outstation

namespace dnp3::outstation {

// Object headers of kinds and qualifiers beyond the simulator's usual forms, as field devices send
// them, each one whole (header and objects) and built from the database's current values:
// analogs with 2-byte indexes after a 1-byte count (0x27), binaries with 1-byte indexes after a
// 2-byte count (0x18), delta counters (g20v3), then objects no master handler type carries: frozen
// analogs (g31v1) and their events (g33v1), BCD (g101v1), 8-bit unsigned integers (g102v1), and an
// analog at a 32-bit index beyond 65535 (0x39).
std::vector<Bytes> library_objects(const Database& db);

}  // namespace dnp3::outstation
