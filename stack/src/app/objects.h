// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the parsers ask of each object group/variation: wire size, the measurement kind it
// delivers, header-info attributes and the qualifiers it may arrive with in a response. Derived
// from the object table (object_table.h), read by the master's response parser and the
// simulator's request parser.
#include <cstdint>

#include "dnp3stack/enums.h"

namespace dnp3::app {

// The value kind an object is handed to a measurement handler as.
enum class ObjectKind : uint8_t {
  NONE,     // read by the stack itself or carrying no values (CTO, delays, IIN, command echoes)
  SKIPPED,  // values no handler type carries: skipped whole and reported to the caller
  BINARY,
  DOUBLE_BIT_BINARY,
  COUNTER,
  FROZEN_COUNTER,
  ANALOG,
  BINARY_OUTPUT_STATUS,
  ANALOG_OUTPUT_STATUS,
  TIME_AND_INTERVAL,
  OCTET_STRING,
  BINARY_COMMAND_EVENT,
  ANALOG_COMMAND_EVENT,
  SECURITY_STAT,
  TIME,
};

// The time of each object: none, a 48-bit absolute time after the value, or a 16-bit offset from
// the fragment's common time of occurrence (g51).
enum class TimeForm : uint8_t { NONE, ABSOLUTE, RELATIVE };

// Qualifier families an object may use in a response.
enum QualifierFamily : uint8_t {
  QF_RANGE = 0x01,   // start-stop 0x00, 0x01, 0x02
  QF_PREFIX = 0x02,  // count with index prefixes 0x17 ... 0x39
  QF_COUNT = 0x04,   // count 0x07, 0x08, 0x09
  QF_FREE = 0x08,    // 0x5B
};

struct ObjectInfo {
  uint8_t size = 0;         // bytes per object; 0 when packed, sized by variation or free format
  uint8_t packed_bits = 0;  // 1 or 2 for packed objects (no per-object bytes)
  ObjectKind kind = ObjectKind::NONE;
  uint8_t families = 0;  // QualifierFamily bits accepted in responses; 0 = only 0x06
  bool flags_valid = false;
  bool is_event = false;
  bool relative_time = false;  // time = common time of occurrence + 16-bit offset
  TimestampMode tsmode = TimestampMode::INVALID;
  bool sized_by_variation = false;  // octet strings and virtual terminal blocks
  static constexpr uint16_t NO_ROW = UINT16_MAX;
  uint16_t row = NO_ROW;  // index into OBJECTS; NO_ROW for octet strings of variation 1 and up
};

// Null for a group/variation without a defined size or meaning; else an entry of a static table.
const ObjectInfo* find_object(uint8_t group, uint8_t variation);

// Bytes taken by `count` objects, index prefixes excluded; false when the object has no fixed size
// (free format, or known only as a request for all objects).
bool objects_size(const ObjectInfo& info, uint8_t variation, uint64_t count, uint64_t& bytes);

// The GroupVariation reported for a header; octet strings report their variation-0 value.
inline GroupVariation group_variation(uint8_t group, uint8_t variation) {
  if (group == 110 || group == 111) variation = 0;
  return static_cast<GroupVariation>(group << 8 | variation);
}

}  // namespace dnp3::app
