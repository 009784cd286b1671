// SPDX-License-Identifier: Apache-2.0
#pragma once
// Requests built from object headers the caller chooses: reads of any groups and ranges, event
// class assignments (ASSIGN_CLASS) and device attributes (group 0), with what comes back.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dnp3stack/enums.h"

namespace dnp3 {

// One object header of a request without objects: every object of a group/variation (qualifier
// 0x06), the indexes start..stop (0x00 8-bit, 0x01 16-bit) or at most `count` objects (0x07, 0x08).
struct ObjectHeaderSpec {
  uint8_t group = 0;
  uint8_t variation = 0;
  uint8_t qualifier = 0x06;
  uint16_t start = 0;
  uint16_t stop = 0;
  uint16_t count = 0;

  static ObjectHeaderSpec All(uint8_t group, uint8_t variation) { return {group, variation, 0x06, 0, 0, 0}; }
  // The narrowest range qualifier that holds both indexes.
  static ObjectHeaderSpec Range(uint8_t group, uint8_t variation, uint16_t start, uint16_t stop) {
    return {group, variation, static_cast<uint8_t>(stop <= 0xFF ? 0x00 : 0x01), start, stop, 0};
  }
  // The narrowest count qualifier that holds the count.
  static ObjectHeaderSpec Count(uint8_t group, uint8_t variation, uint16_t count) {
    return {group, variation, static_cast<uint8_t>(count <= 0xFF ? 0x07 : 0x08), 0, 0, count};
  }
  // Whether the header can be encoded: a qualifier above, start <= stop and a count of at least one,
  // each within the qualifier's width.
  bool valid() const;
  bool operator==(const ObjectHeaderSpec&) const = default;
};

// The event class the points named after it report in: 0 stops their events.
struct ClassAssignment {
  uint8_t eventClass = 0;  // 0..3
  std::vector<ObjectHeaderSpec> points;
  bool operator==(const ClassAssignment&) const = default;
};

// How a request of chosen objects ended. `iin`: the response's indications when one arrived; an
// outstation that refuses (part of) a request says why in IIN2.0 (function), 2.1 (object unknown)
// or 2.2 (parameters), and the summary is then FAILURE_BAD_RESPONSE.
struct ObjectRequestResult {
  TaskCompletion summary = TaskCompletion::FAILURE_NO_COMMS;
  std::optional<uint16_t> iin;  // IIN1 in the high byte, IIN2 in the low byte
};
using ObjectRequestCallbackT = std::function<void(const ObjectRequestResult&)>;

// Data type codes of device attributes.
enum class AttributeType : uint8_t {
  VSTR = 1,
  UINT = 2,
  INT = 3,
  FLT = 4,
  OSTR = 5,
  BSTR = 6,
  TIME = 7,
  UNCD = 8,
  LIST = 254,
  EXTENDED_LIST = 255,
};
// "VSTR", "UINT", ...; "UNKNOWN" for a code without a name.
const char* AttributeTypeToString(uint8_t code);

// One entry of an outstation's list of attribute variations (g0v255).
struct AttributeListEntry {
  uint8_t variation = 0;
  uint8_t properties = 0;  // bit 0: the master may write it
  bool writable() const { return (properties & 0x01) != 0; }
  bool operator==(const AttributeListEntry&) const = default;
};

// One attribute as it came: its set (the header's range) and variation, the type code and the value
// decoded by its length. Octet strings, bit strings and types without a decoding keep their bytes.
struct DeviceAttribute {
  using Value = std::variant<std::string, uint32_t, int32_t, double, std::vector<uint8_t>, uint64_t,
                             std::vector<AttributeListEntry>>;
  uint8_t set = 0;
  uint8_t variation = 0;
  uint8_t type = 0;  // AttributeType code
  // VSTR, UNCD: string; UINT: uint32_t; INT: int32_t; FLT: double; TIME: uint64_t (ms since 1970);
  // LIST: the entries; anything else: the bytes.
  Value value;
};

// The name of a standard attribute of set 0 ("device_manufacturer_name" for 252), or null.
const char* StandardAttributeName(uint8_t variation);

// What to read: the attributes of one set. Variation 254 asks for all of them, 255 for the list of
// their variations.
struct AttributeQuery {
  uint8_t set = 0;
  std::vector<uint8_t> variations{254};
};

struct AttributeReadResult {
  ObjectRequestResult result;
  std::vector<DeviceAttribute> attributes;  // in the order they came
};
using AttributeCallbackT = std::function<void(const AttributeReadResult&)>;

}  // namespace dnp3
