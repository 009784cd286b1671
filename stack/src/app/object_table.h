// SPDX-License-Identifier: Apache-2.0
#pragma once
// The object library in one table: per group and variation its name, the value kind it is handed
// to a measurement handler as, what each object is made of (a leading flags or status byte, a
// value, a time), its size and the qualifiers a response may carry it with. The parser's lookup,
// the response delivery and its decoders, the names and the simulator's encoders are all derived
// from these rows; a new variation is one more row.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "app/objects.h"

namespace dnp3::app {

// What the value part of an object is on the wire.
enum class Value : uint8_t {
  NONE,     // nothing: requests for all objects, class data, commands known only by name
  PACKED1,  // one bit per object, no flags (g1v1, g10v1, g12v3, g80v1)
  PACKED2,  // two bits per object (g3v1)
  STATE,    // the state sits in the leading byte's top bit(s)
  U16,      // unsigned little-endian integers (counters: 16-bit values zero-extended)
  U32,
  I16,  // signed little-endian integers (analogs)
  I32,
  F32,  // IEEE-754 single and double precision
  F64,
  TIME48,    // a 48-bit time that is itself the value (g50v1, g50v3, CTOs)
  INTERVAL,  // a 32-bit interval and its units byte, after the time (g50v4)
  SECURITY,  // association id (16 bits) and a 32-bit value
  CROB,      // control code, count, on time, off time, status
  RAW,       // bytes the stack steps over by the row's size
  FREE,      // free format, sized by the header
};

// The byte before (or, for analog output commands, after) the value.
enum class Lead : uint8_t { NONE, FLAGS, STATUS };

struct ObjectRow {
  uint8_t group = 0;
  uint8_t variation = 0;
  const char* name = nullptr;  // null: no name of its own ("UNKNOWN")
  ObjectKind kind = ObjectKind::NONE;
  Lead lead = Lead::NONE;
  Value value = Value::NONE;
  TimeForm time = TimeForm::NONE;
  uint8_t size = 0;      // bytes per object; 0 when packed, free format or known only without data
  uint8_t families = 0;  // QualifierFamily bits accepted in responses; 0 = only 0x06
  bool event = false;
  bool obsolete = false;  // read when received, never reported by the simulator (delta counters)
};

namespace rows {

using K = ObjectKind;
using V = Value;
constexpr auto F = Lead::FLAGS, S = Lead::STATUS, N = Lead::NONE;
constexpr auto ABS = TimeForm::ABSOLUTE, REL = TimeForm::RELATIVE, NT = TimeForm::NONE;
constexpr uint8_t RANGE = QF_RANGE, COUNT = QF_COUNT, RANGE_OR_PREFIX = QF_RANGE | QF_PREFIX;

// Known only in a request for all objects (qualifier 0x06).
constexpr ObjectRow any(uint8_t g, uint8_t v, const char* name = nullptr) { return {g, v, name}; }
// Static objects arrive by range or with index prefixes (some devices send prefixes).
constexpr ObjectRow point(uint8_t g, uint8_t v, const char* name, K kind, Lead lead, V value, TimeForm time,
                          uint8_t size) {
  return {g, v, name, kind, lead, value, time, size, RANGE_OR_PREFIX, false, false};
}
// Events arrive with index prefixes or, from some devices, by range.
constexpr ObjectRow event(uint8_t g, uint8_t v, const char* name, K kind, Lead lead, V value, TimeForm time,
                          uint8_t size) {
  return {g, v, name, kind, lead, value, time, size, RANGE_OR_PREFIX, true, false};
}
constexpr ObjectRow packed(uint8_t g, uint8_t v, const char* name, K kind, V bits) {
  return {g, v, name, kind, N, bits, NT, 0, RANGE, false, false};
}
// Objects without an index, under a count.
constexpr ObjectRow counted(uint8_t g, uint8_t v, const char* name, K kind, V value, uint8_t size) {
  return {g, v, name, kind, N, value, NT, size, COUNT, false, false};
}
constexpr ObjectRow free_format(uint8_t g, uint8_t v, const char* name) {
  return {g, v, name, K::SKIPPED, N, V::FREE, NT, 0, QF_FREE, false, false};
}
// Authentication objects that also come with a count.
constexpr ObjectRow free_or_counted(uint8_t g, uint8_t v, const char* name, uint8_t size) {
  return {g, v, name, K::SKIPPED, N, V::RAW, NT, size, QF_FREE | COUNT, false, false};
}
constexpr ObjectRow obsolete(ObjectRow row) {
  row.obsolete = true;
  return row;
}

}  // namespace rows

// Sorted by group, then variation. Objects of a defined size whose values no handler type carries
// (frozen analogs and their events, deadbands, BCD, ...) are SKIPPED: stepped over and reported.
// clang-format off
inline constexpr ObjectRow OBJECTS[] = {
    rows::any(1, 0, "Binary Input - Any Variation"),
    rows::packed(1, 1, "Binary Input - Packed Format", rows::K::BINARY, rows::V::PACKED1),
    rows::point(1, 2, "Binary Input - With Flags", rows::K::BINARY, rows::F, rows::V::STATE, rows::NT, 1),
    rows::any(2, 0, "Binary Input Event - Any Variation"),
    rows::event(2, 1, "Binary Input Event - Without Time", rows::K::BINARY, rows::F, rows::V::STATE, rows::NT, 1),
    rows::event(2, 2, "Binary Input Event - With Absolute Time", rows::K::BINARY, rows::F, rows::V::STATE, rows::ABS, 7),
    rows::event(2, 3, "Binary Input Event - With Relative Time", rows::K::BINARY, rows::F, rows::V::STATE, rows::REL, 3),

    rows::any(3, 0, "Double-bit Binary Input - Any Variation"),
    rows::packed(3, 1, "Double-bit Binary Input - Packed Format", rows::K::DOUBLE_BIT_BINARY, rows::V::PACKED2),
    rows::point(3, 2, "Double-bit Binary Input - With Flags", rows::K::DOUBLE_BIT_BINARY, rows::F, rows::V::STATE, rows::NT, 1),
    rows::any(4, 0, "Double-bit Binary Input Event - Any Variation"),
    rows::event(4, 1, "Double-bit Binary Input Event - Without Time", rows::K::DOUBLE_BIT_BINARY, rows::F, rows::V::STATE, rows::NT, 1),
    rows::event(4, 2, "Double-bit Binary Input Event - With Absolute Time", rows::K::DOUBLE_BIT_BINARY, rows::F, rows::V::STATE, rows::ABS, 7),
    rows::event(4, 3, "Double-bit Binary Input Event - With Relative Time", rows::K::DOUBLE_BIT_BINARY, rows::F, rows::V::STATE, rows::REL, 3),

    rows::any(10, 0, "Binary Output - Any Variation"),
    rows::packed(10, 1, "Binary Output - Packed Format", rows::K::BINARY_OUTPUT_STATUS, rows::V::PACKED1),
    rows::point(10, 2, "Binary Output - Output Status With Flags", rows::K::BINARY_OUTPUT_STATUS, rows::F, rows::V::STATE, rows::NT, 1),
    rows::any(11, 0, "Binary Output Event - Any Variation"),
    rows::event(11, 1, "Binary Output Event - Output Status Without Time", rows::K::BINARY_OUTPUT_STATUS, rows::F, rows::V::STATE, rows::NT, 1),
    rows::event(11, 2, "Binary Output Event - Output Status With Time", rows::K::BINARY_OUTPUT_STATUS, rows::F, rows::V::STATE, rows::ABS, 7),

    // Command objects: read back only as echoes of the master's own commands.
    rows::any(12, 0, "Binary Command - Any Variation"),
    rows::point(12, 1, "Binary Command - CROB", rows::K::NONE, rows::N, rows::V::CROB, rows::NT, 11),
    rows::point(12, 2, nullptr, rows::K::NONE, rows::N, rows::V::CROB, rows::NT, 11),
    rows::packed(12, 3, nullptr, rows::K::NONE, rows::V::PACKED1),
    rows::event(13, 1, "Binary Command Event - Without Time", rows::K::BINARY_COMMAND_EVENT, rows::F, rows::V::STATE, rows::NT, 1),
    rows::event(13, 2, "Binary Command Event - With Time", rows::K::BINARY_COMMAND_EVENT, rows::F, rows::V::STATE, rows::ABS, 7),

    // Counters; v3/v4/v7/v8 are the obsolete delta counters, delivered as counters.
    rows::any(20, 0, "Counter - Any Variation"),
    rows::point(20, 1, "Counter - 32-bit With Flag", rows::K::COUNTER, rows::F, rows::V::U32, rows::NT, 5),
    rows::point(20, 2, "Counter - 16-bit With Flag", rows::K::COUNTER, rows::F, rows::V::U16, rows::NT, 3),
    rows::obsolete(rows::point(20, 3, nullptr, rows::K::COUNTER, rows::F, rows::V::U32, rows::NT, 5)),
    rows::obsolete(rows::point(20, 4, nullptr, rows::K::COUNTER, rows::F, rows::V::U16, rows::NT, 3)),
    rows::point(20, 5, "Counter - 32-bit Without Flag", rows::K::COUNTER, rows::N, rows::V::U32, rows::NT, 4),
    rows::point(20, 6, "Counter - 16-bit Without Flag", rows::K::COUNTER, rows::N, rows::V::U16, rows::NT, 2),
    rows::obsolete(rows::point(20, 7, nullptr, rows::K::COUNTER, rows::N, rows::V::U32, rows::NT, 4)),
    rows::obsolete(rows::point(20, 8, nullptr, rows::K::COUNTER, rows::N, rows::V::U16, rows::NT, 2)),

    rows::any(21, 0, "Frozen Counter - Any Variation"),
    rows::point(21, 1, "Frozen Counter - 32-bit With Flag", rows::K::FROZEN_COUNTER, rows::F, rows::V::U32, rows::NT, 5),
    rows::point(21, 2, "Frozen Counter - 16-bit With Flag", rows::K::FROZEN_COUNTER, rows::F, rows::V::U16, rows::NT, 3),
    rows::obsolete(rows::point(21, 3, nullptr, rows::K::FROZEN_COUNTER, rows::F, rows::V::U32, rows::NT, 5)),
    rows::obsolete(rows::point(21, 4, nullptr, rows::K::FROZEN_COUNTER, rows::F, rows::V::U16, rows::NT, 3)),
    rows::point(21, 5, "Frozen Counter - 32-bit With Flag and Time", rows::K::FROZEN_COUNTER, rows::F, rows::V::U32, rows::ABS, 11),
    rows::point(21, 6, "Frozen Counter - 16-bit With Flag and Time", rows::K::FROZEN_COUNTER, rows::F, rows::V::U16, rows::ABS, 9),
    rows::obsolete(rows::point(21, 7, nullptr, rows::K::FROZEN_COUNTER, rows::F, rows::V::U32, rows::ABS, 11)),
    rows::obsolete(rows::point(21, 8, nullptr, rows::K::FROZEN_COUNTER, rows::F, rows::V::U16, rows::ABS, 9)),
    rows::point(21, 9, "Frozen Counter - 32-bit Without Flag", rows::K::FROZEN_COUNTER, rows::N, rows::V::U32, rows::NT, 4),
    rows::point(21, 10, "Frozen Counter - 16-bit Without Flag", rows::K::FROZEN_COUNTER, rows::N, rows::V::U16, rows::NT, 2),
    rows::obsolete(rows::point(21, 11, nullptr, rows::K::FROZEN_COUNTER, rows::N, rows::V::U32, rows::NT, 4)),
    rows::obsolete(rows::point(21, 12, nullptr, rows::K::FROZEN_COUNTER, rows::N, rows::V::U16, rows::NT, 2)),

    rows::any(22, 0, "Counter Event - Any Variation"),
    rows::event(22, 1, "Counter Event - 32-bit With Flag", rows::K::COUNTER, rows::F, rows::V::U32, rows::NT, 5),
    rows::event(22, 2, "Counter Event - 16-bit With Flag", rows::K::COUNTER, rows::F, rows::V::U16, rows::NT, 3),
    rows::obsolete(rows::event(22, 3, nullptr, rows::K::COUNTER, rows::F, rows::V::U32, rows::NT, 5)),
    rows::obsolete(rows::event(22, 4, nullptr, rows::K::COUNTER, rows::F, rows::V::U16, rows::NT, 3)),
    rows::event(22, 5, "Counter Event - 32-bit With Flag and Time", rows::K::COUNTER, rows::F, rows::V::U32, rows::ABS, 11),
    rows::event(22, 6, "Counter Event - 16-bit With Flag and Time", rows::K::COUNTER, rows::F, rows::V::U16, rows::ABS, 9),
    rows::obsolete(rows::event(22, 7, nullptr, rows::K::COUNTER, rows::F, rows::V::U32, rows::ABS, 11)),
    rows::obsolete(rows::event(22, 8, nullptr, rows::K::COUNTER, rows::F, rows::V::U16, rows::ABS, 9)),

    rows::any(23, 0, "Frozen Counter Event - Any Variation"),
    rows::event(23, 1, "Frozen Counter Event - 32-bit With Flag", rows::K::FROZEN_COUNTER, rows::F, rows::V::U32, rows::NT, 5),
    rows::event(23, 2, "Frozen Counter Event - 16-bit With Flag", rows::K::FROZEN_COUNTER, rows::F, rows::V::U16, rows::NT, 3),
    rows::obsolete(rows::event(23, 3, nullptr, rows::K::FROZEN_COUNTER, rows::F, rows::V::U32, rows::NT, 5)),
    rows::obsolete(rows::event(23, 4, nullptr, rows::K::FROZEN_COUNTER, rows::F, rows::V::U16, rows::NT, 3)),
    rows::event(23, 5, "Frozen Counter Event - 32-bit With Flag and Time", rows::K::FROZEN_COUNTER, rows::F, rows::V::U32, rows::ABS, 11),
    rows::event(23, 6, "Frozen Counter Event - 16-bit With Flag and Time", rows::K::FROZEN_COUNTER, rows::F, rows::V::U16, rows::ABS, 9),
    rows::obsolete(rows::event(23, 7, nullptr, rows::K::FROZEN_COUNTER, rows::F, rows::V::U32, rows::ABS, 11)),
    rows::obsolete(rows::event(23, 8, nullptr, rows::K::FROZEN_COUNTER, rows::F, rows::V::U16, rows::ABS, 9)),

    rows::any(30, 0, "Analog Input - Any Variation"),
    rows::point(30, 1, "Analog Input - 32-bit With Flag", rows::K::ANALOG, rows::F, rows::V::I32, rows::NT, 5),
    rows::point(30, 2, "Analog Input - 16-bit With Flag", rows::K::ANALOG, rows::F, rows::V::I16, rows::NT, 3),
    rows::point(30, 3, "Analog Input - 32-bit Without Flag", rows::K::ANALOG, rows::N, rows::V::I32, rows::NT, 4),
    rows::point(30, 4, "Analog Input - 16-bit Without Flag", rows::K::ANALOG, rows::N, rows::V::I16, rows::NT, 2),
    rows::point(30, 5, "Analog Input - Single-precision With Flag", rows::K::ANALOG, rows::F, rows::V::F32, rows::NT, 5),
    rows::point(30, 6, "Analog Input - Double-precision With Flag", rows::K::ANALOG, rows::F, rows::V::F64, rows::NT, 9),

    // Frozen analogs and their events have an index space of their own, which the analog kind
    // would overwrite: skipped.
    rows::any(31, 0),
    rows::point(31, 1, nullptr, rows::K::SKIPPED, rows::F, rows::V::I32, rows::NT, 5),
    rows::point(31, 2, nullptr, rows::K::SKIPPED, rows::F, rows::V::I16, rows::NT, 3),
    rows::point(31, 3, nullptr, rows::K::SKIPPED, rows::F, rows::V::I32, rows::ABS, 11),
    rows::point(31, 4, nullptr, rows::K::SKIPPED, rows::F, rows::V::I16, rows::ABS, 9),
    rows::point(31, 5, nullptr, rows::K::SKIPPED, rows::N, rows::V::I32, rows::NT, 4),
    rows::point(31, 6, nullptr, rows::K::SKIPPED, rows::N, rows::V::I16, rows::NT, 2),
    rows::point(31, 7, nullptr, rows::K::SKIPPED, rows::F, rows::V::F32, rows::NT, 5),
    rows::point(31, 8, nullptr, rows::K::SKIPPED, rows::F, rows::V::F64, rows::NT, 9),

    rows::any(32, 0, "Analog Input Event - Any Variation"),
    rows::event(32, 1, "Analog Input Event - 32-bit With Flag", rows::K::ANALOG, rows::F, rows::V::I32, rows::NT, 5),
    rows::event(32, 2, "Analog Input Event - 16-bit With Flag", rows::K::ANALOG, rows::F, rows::V::I16, rows::NT, 3),
    rows::event(32, 3, "Analog Input Event - 32-bit With Flag and Time", rows::K::ANALOG, rows::F, rows::V::I32, rows::ABS, 11),
    rows::event(32, 4, "Analog Input Event - 16-bit With Flag and Time", rows::K::ANALOG, rows::F, rows::V::I16, rows::ABS, 9),
    rows::event(32, 5, "Analog Input Event - Single-precision With Flag", rows::K::ANALOG, rows::F, rows::V::F32, rows::NT, 5),
    rows::event(32, 6, "Analog Input Event - Double-precision With Flag", rows::K::ANALOG, rows::F, rows::V::F64, rows::NT, 9),
    rows::event(32, 7, "Analog Input Event - Single-precision With Flag and Time", rows::K::ANALOG, rows::F, rows::V::F32, rows::ABS, 11),
    rows::event(32, 8, "Analog Input Event - Double-precision With Flag and Time", rows::K::ANALOG, rows::F, rows::V::F64, rows::ABS, 15),

    rows::any(33, 0),
    rows::event(33, 1, nullptr, rows::K::SKIPPED, rows::F, rows::V::I32, rows::NT, 5),
    rows::event(33, 2, nullptr, rows::K::SKIPPED, rows::F, rows::V::I16, rows::NT, 3),
    rows::event(33, 3, nullptr, rows::K::SKIPPED, rows::F, rows::V::I32, rows::ABS, 11),
    rows::event(33, 4, nullptr, rows::K::SKIPPED, rows::F, rows::V::I16, rows::ABS, 9),
    rows::event(33, 5, nullptr, rows::K::SKIPPED, rows::F, rows::V::F32, rows::NT, 5),
    rows::event(33, 6, nullptr, rows::K::SKIPPED, rows::F, rows::V::F64, rows::NT, 9),
    rows::event(33, 7, nullptr, rows::K::SKIPPED, rows::F, rows::V::F32, rows::ABS, 11),
    rows::event(33, 8, nullptr, rows::K::SKIPPED, rows::F, rows::V::F64, rows::ABS, 15),
    // Analog deadbands.
    rows::any(34, 0),
    rows::point(34, 1, nullptr, rows::K::SKIPPED, rows::N, rows::V::U16, rows::NT, 2),
    rows::point(34, 2, nullptr, rows::K::SKIPPED, rows::N, rows::V::U32, rows::NT, 4),
    rows::point(34, 3, nullptr, rows::K::SKIPPED, rows::N, rows::V::F32, rows::NT, 4),

    rows::any(40, 0, "Analog Output Status - Any Variation"),
    rows::point(40, 1, "Analog Output Status - 32-bit With Flag", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::I32, rows::NT, 5),
    rows::point(40, 2, "Analog Output Status - 16-bit With Flag", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::I16, rows::NT, 3),
    rows::point(40, 3, "Analog Output Status - Single-precision With Flag", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::F32, rows::NT, 5),
    rows::point(40, 4, "Analog Output Status - Double-precision With Flag", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::F64, rows::NT, 9),
    // Analog output commands: the status byte follows the value.
    rows::any(41, 0, "Analog Output - Any Variation"),
    rows::point(41, 1, "Analog Output - 32-bit With Flag", rows::K::NONE, rows::S, rows::V::I32, rows::NT, 5),
    rows::point(41, 2, "Analog Output - 16-bit With Flag", rows::K::NONE, rows::S, rows::V::I16, rows::NT, 3),
    rows::point(41, 3, "Analog Output - Single-precision", rows::K::NONE, rows::S, rows::V::F32, rows::NT, 5),
    rows::point(41, 4, "Analog Output - Double-precision", rows::K::NONE, rows::S, rows::V::F64, rows::NT, 9),
    rows::any(42, 0, "Analog Output Event - Any Variation"),
    rows::event(42, 1, "Analog Output Event - 32-bit With Flag", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::I32, rows::NT, 5),
    rows::event(42, 2, "Analog Output Event - 16-bit With Flag", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::I16, rows::NT, 3),
    rows::event(42, 3, "Analog Output Event - 32-bit With Flag and Time", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::I32, rows::ABS, 11),
    rows::event(42, 4, "Analog Output Event - 16-bit With Flag and Time", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::I16, rows::ABS, 9),
    rows::event(42, 5, "Analog Output Event - Single-precision With Flag", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::F32, rows::NT, 5),
    rows::event(42, 6, "Analog Output Event - Double-precision With Flag", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::F64, rows::NT, 9),
    rows::event(42, 7, "Analog Output Event - Single-precision With Flag and Time", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::F32, rows::ABS, 11),
    rows::event(42, 8, "Analog Output Event - Double-precision With Flag and Time", rows::K::ANALOG_OUTPUT_STATUS, rows::F, rows::V::F64, rows::ABS, 15),
    rows::event(43, 1, "Analog Command Event - 32-bit", rows::K::ANALOG_COMMAND_EVENT, rows::S, rows::V::I32, rows::NT, 5),
    rows::event(43, 2, "Analog Command Event - 16-bit", rows::K::ANALOG_COMMAND_EVENT, rows::S, rows::V::I16, rows::NT, 3),
    rows::event(43, 3, "Analog Command Event - 32-bit With Time", rows::K::ANALOG_COMMAND_EVENT, rows::S, rows::V::I32, rows::ABS, 11),
    rows::event(43, 4, "Analog Command Event - 16-bit With Time", rows::K::ANALOG_COMMAND_EVENT, rows::S, rows::V::I16, rows::ABS, 9),
    rows::event(43, 5, "Analog Command Event - Single-precision", rows::K::ANALOG_COMMAND_EVENT, rows::S, rows::V::F32, rows::NT, 5),
    rows::event(43, 6, "Analog Command Event - Double-precision", rows::K::ANALOG_COMMAND_EVENT, rows::S, rows::V::F64, rows::NT, 9),
    rows::event(43, 7, "Analog Command Event - Single-precision With Time", rows::K::ANALOG_COMMAND_EVENT, rows::S, rows::V::F32, rows::ABS, 11),
    rows::event(43, 8, "Analog Command Event - Double-precision With Time", rows::K::ANALOG_COMMAND_EVENT, rows::S, rows::V::F64, rows::ABS, 15),

    rows::counted(50, 1, "Time and Date - Absolute Time", rows::K::TIME, rows::V::TIME48, 6),
    rows::counted(50, 2, nullptr, rows::K::SKIPPED, rows::V::RAW, 10),  // time and interval, no index
    rows::counted(50, 3, "Time and Date - Absolute Time at last recorded time", rows::K::NONE, rows::V::TIME48, 6),
    rows::point(50, 4, "Time and Date - Indexed absolute time and long interval", rows::K::TIME_AND_INTERVAL, rows::N, rows::V::INTERVAL, rows::ABS, 11),
    rows::counted(51, 1, "Time and Date CTO - Absolute time, synchronized", rows::K::NONE, rows::V::TIME48, 6),
    rows::counted(51, 2, "Time and Date CTO - Absolute time, unsynchronized", rows::K::NONE, rows::V::TIME48, 6),
    rows::counted(52, 1, "Time Delay - Coarse", rows::K::NONE, rows::V::U16, 2),
    rows::counted(52, 2, "Time Delay - Fine", rows::K::NONE, rows::V::U16, 2),

    rows::any(60, 1, "Class Data - Class 0"),
    rows::any(60, 2, "Class Data - Class 1"),
    rows::any(60, 3, "Class Data - Class 2"),
    rows::any(60, 4, "Class Data - Class 3"),

    rows::free_format(70, 1, "File-control - File identifier"),
    rows::free_format(70, 2, "File-control - Authentication"),
    rows::free_format(70, 3, "File-control - File command"),
    rows::free_format(70, 4, "File-control - File command status"),
    rows::free_format(70, 5, "File-control - File transport"),
    rows::free_format(70, 6, "File-control - File transport status"),
    rows::free_format(70, 7, "File-control - File descriptor"),
    rows::free_format(70, 8, "File-control - File specification string"),

    rows::packed(80, 1, "Internal Indications - Packed Format", rows::K::NONE, rows::V::PACKED1),
    rows::point(81, 1, nullptr, rows::K::SKIPPED, rows::N, rows::V::RAW, rows::NT, 3),  // storage: overflow, group, variation

    // Binary-coded decimals (4, 8, 16 digits) and 8-bit unsigned integers: index spaces of their
    // own, no handler type.
    rows::any(101, 0),
    rows::point(101, 1, nullptr, rows::K::SKIPPED, rows::N, rows::V::RAW, rows::NT, 2),
    rows::point(101, 2, nullptr, rows::K::SKIPPED, rows::N, rows::V::RAW, rows::NT, 4),
    rows::point(101, 3, nullptr, rows::K::SKIPPED, rows::N, rows::V::RAW, rows::NT, 8),
    rows::any(102, 0),
    rows::point(102, 1, nullptr, rows::K::SKIPPED, rows::N, rows::V::RAW, rows::NT, 1),

    // Octet strings and virtual terminal blocks of variation 1 and up are sized by their variation
    // (see find_object); these rows are the requests for all of them.
    rows::any(110, 0, "Octet String - Sized by variation"),
    rows::any(111, 0, "Octet String Event - Sized by variation"),
    rows::any(112, 0, "Virtual Terminal Output Block - Sized by variation"),
    rows::any(113, 0, "Virtual Terminal Event Data - Sized by variation"),

    rows::free_format(120, 1, "Authentication - Challenge"),
    rows::free_format(120, 2, "Authentication - Reply"),
    rows::free_or_counted(120, 3, "Authentication - Aggressive Mode Request", 6),
    rows::free_or_counted(120, 4, "Authentication - Session Key Status Request", 2),
    rows::free_format(120, 5, "Authentication - Session Key Status"),
    rows::free_format(120, 6, "Authentication - Session Key Change"),
    rows::free_format(120, 7, "Authentication - Error"),
    rows::free_format(120, 8, "Authentication - User Certificate"),
    rows::free_format(120, 9, "Authentication - HMAC"),
    rows::free_format(120, 10, "Authentication - User Status Change"),
    rows::free_format(120, 11, "Authentication - Update Key Change Request"),
    rows::free_format(120, 12, "Authentication - Update Key Change Reply"),
    rows::free_format(120, 13, "Authentication - Update Key Change"),
    rows::free_format(120, 14, "Authentication - Update Key Change Signature"),
    rows::free_format(120, 15, "Authentication - Update Key Change Confirmation"),

    rows::any(121, 0, "Security statistic - Any Variation"),
    rows::point(121, 1, "Security statistic - 32-bit With Flag", rows::K::SECURITY_STAT, rows::F, rows::V::SECURITY, rows::NT, 7),
    rows::any(122, 0, "Security Statistic event - Any Variation"),
    rows::event(122, 1, "Security Statistic event - 32-bit With Flag", rows::K::SECURITY_STAT, rows::F, rows::V::SECURITY, rows::NT, 7),
    rows::event(122, 2, "Security Statistic event - 32-bit With Flag and Time", rows::K::SECURITY_STAT, rows::F, rows::V::SECURITY, rows::ABS, 13),
};
// clang-format on

inline constexpr size_t OBJECT_COUNT = std::size(OBJECTS);

// Bytes the value part of an object takes; 0 when the row's size is the only measure.
constexpr size_t value_bytes(Value v) {
  switch (v) {
    case Value::U16:
    case Value::I16: return 2;
    case Value::U32:
    case Value::I32:
    case Value::F32: return 4;
    case Value::F64: return 8;
    case Value::TIME48: return 6;
    case Value::INTERVAL: return 5;
    case Value::SECURITY: return 6;
    case Value::CROB: return 11;
    default: return 0;
  }
}

// What a row says its objects are made of must add up to its size.
constexpr bool sizes_add_up() {
  for (const auto& s : OBJECTS) {
    if (s.value == Value::RAW || s.value == Value::FREE || s.value == Value::NONE || s.value == Value::PACKED1 ||
        s.value == Value::PACKED2)
      continue;
    const size_t lead = s.lead == Lead::NONE ? 0 : 1;
    const size_t time = s.time == TimeForm::ABSOLUTE ? 6 : s.time == TimeForm::RELATIVE ? 2 : 0;
    if (lead + value_bytes(s.value) + time != s.size) return false;
  }
  return true;
}
static_assert(sizes_add_up(), "an object row's parts do not add up to its size");

constexpr bool sorted_and_unique() {
  for (size_t i = 1; i < OBJECT_COUNT; ++i) {
    const auto a = OBJECTS[i - 1].group << 8 | OBJECTS[i - 1].variation;
    const auto b = OBJECTS[i].group << 8 | OBJECTS[i].variation;
    if (a >= b) return false;
  }
  return true;
}
static_assert(sorted_and_unique(), "object rows must be sorted by group and variation, each once");

// The row of a group and variation, or null; octet strings of variation 1 and up have none.
constexpr const ObjectRow* find_row(uint8_t group, uint8_t variation) {
  const auto key = group << 8 | variation;
  const auto* it = std::lower_bound(std::begin(OBJECTS), std::end(OBJECTS), key,
                                    [](const ObjectRow& s, int k) { return (s.group << 8 | s.variation) < k; });
  return it != std::end(OBJECTS) && (it->group << 8 | it->variation) == key ? it : nullptr;
}

}  // namespace dnp3::app
