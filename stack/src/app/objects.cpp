#include "app/objects.h"

#include <array>

namespace dnp3::app {
namespace {

using K = ObjectKind;
constexpr auto SYNC = TimestampMode::SYNCHRONIZED;
constexpr auto NO_TIME = TimestampMode::INVALID;
constexpr uint8_t R = QF_RANGE, C = QF_COUNT, RP = QF_RANGE | QF_PREFIX;

constexpr ObjectInfo known() { return ObjectInfo{}; }  // valid with 0x06 only

// Static objects arrive by range or with index prefixes (some devices send prefixes).
constexpr ObjectInfo point(uint8_t size, K kind, bool flags, TimestampMode ts = NO_TIME) {
  return ObjectInfo{size, 0, kind, RP, flags, false, false, ts, false};
}
// Events arrive with index prefixes or, from some devices, by range.
constexpr ObjectInfo event(uint8_t size, K kind, bool flags, TimestampMode ts = NO_TIME) {
  return ObjectInfo{size, 0, kind, RP, flags, true, false, ts, false};
}
constexpr ObjectInfo relative(K kind) { return ObjectInfo{3, 0, kind, RP, true, true, true, NO_TIME, false}; }
constexpr ObjectInfo packed(uint8_t bits, K kind) {
  return ObjectInfo{0, bits, kind, R, false, false, false, NO_TIME, false};
}
constexpr ObjectInfo counted(uint8_t size, K kind) {
  return ObjectInfo{size, 0, kind, C, false, false, false, NO_TIME, false};
}
// Objects of a defined size whose values no handler type carries.
constexpr ObjectInfo skipped(uint8_t size) {
  return ObjectInfo{size, 0, K::SKIPPED, RP, false, false, false, NO_TIME, false};
}
constexpr ObjectInfo free_format(K kind) {
  return ObjectInfo{0, 0, kind, QF_FREE, false, false, false, NO_TIME, false};
}

constexpr uint16_t gv(uint8_t g, uint8_t v) { return static_cast<uint16_t>(g << 8 | v); }

constexpr bool lookup(uint8_t g, uint8_t v, ObjectInfo& out) {
  const K analog_kind = g == 32 ? K::ANALOG : K::ANALOG_OUTPUT_STATUS;  // g32 and g42 share layouts
  // One line per group and variation, as the object table reads.
  // clang-format off
  switch (gv(g, v)) {
    case gv(1, 0): case gv(2, 0): case gv(3, 0): case gv(4, 0): case gv(10, 0): case gv(11, 0):
    case gv(12, 0): case gv(20, 0): case gv(21, 0): case gv(22, 0): case gv(23, 0): case gv(30, 0):
    case gv(31, 0): case gv(32, 0): case gv(33, 0): case gv(34, 0): case gv(40, 0): case gv(41, 0):
    case gv(42, 0): case gv(101, 0): case gv(102, 0): case gv(121, 0): case gv(122, 0):
    case gv(60, 1): case gv(60, 2): case gv(60, 3): case gv(60, 4):
    case gv(110, 0): case gv(111, 0): case gv(112, 0): case gv(113, 0):
      out = known(); return true;

    case gv(1, 1): out = packed(1, K::BINARY); return true;
    case gv(1, 2): out = point(1, K::BINARY, true); return true;
    case gv(2, 1): out = event(1, K::BINARY, true); return true;
    case gv(2, 2): out = event(7, K::BINARY, true, SYNC); return true;
    case gv(2, 3): out = relative(K::BINARY); return true;

    case gv(3, 1): out = packed(2, K::DOUBLE_BIT_BINARY); return true;
    case gv(3, 2): out = point(1, K::DOUBLE_BIT_BINARY, true); return true;
    case gv(4, 1): out = event(1, K::DOUBLE_BIT_BINARY, true); return true;
    case gv(4, 2): out = event(7, K::DOUBLE_BIT_BINARY, true, SYNC); return true;
    case gv(4, 3): out = relative(K::DOUBLE_BIT_BINARY); return true;

    case gv(10, 1): out = packed(1, K::BINARY_OUTPUT_STATUS); return true;
    case gv(10, 2): out = point(1, K::BINARY_OUTPUT_STATUS, true); return true;
    case gv(11, 1): out = event(1, K::BINARY_OUTPUT_STATUS, true); return true;
    case gv(11, 2): out = event(7, K::BINARY_OUTPUT_STATUS, true, SYNC); return true;

    // Command objects: read back only as echoes of the master's own commands.
    case gv(12, 1): case gv(12, 2): out = point(11, K::NONE, false); return true;
    case gv(12, 3): out = packed(1, K::NONE); return true;
    case gv(13, 1): out = event(1, K::BINARY_COMMAND_EVENT, true); return true;
    case gv(13, 2): out = event(7, K::BINARY_COMMAND_EVENT, true, SYNC); return true;

    // Counters; v3/v4/v7/v8 are the obsolete delta counters, delivered as counters.
    case gv(20, 1): case gv(20, 3): out = point(5, K::COUNTER, true); return true;
    case gv(20, 2): case gv(20, 4): out = point(3, K::COUNTER, true); return true;
    case gv(20, 5): case gv(20, 7): out = point(4, K::COUNTER, false); return true;
    case gv(20, 6): case gv(20, 8): out = point(2, K::COUNTER, false); return true;

    case gv(21, 1): case gv(21, 3): out = point(5, K::FROZEN_COUNTER, true); return true;
    case gv(21, 2): case gv(21, 4): out = point(3, K::FROZEN_COUNTER, true); return true;
    case gv(21, 5): case gv(21, 7): out = point(11, K::FROZEN_COUNTER, true, SYNC); return true;
    case gv(21, 6): case gv(21, 8): out = point(9, K::FROZEN_COUNTER, true, SYNC); return true;
    case gv(21, 9): case gv(21, 11): out = point(4, K::FROZEN_COUNTER, false); return true;
    case gv(21, 10): case gv(21, 12): out = point(2, K::FROZEN_COUNTER, false); return true;

    case gv(22, 1): case gv(22, 3): out = event(5, K::COUNTER, true); return true;
    case gv(22, 2): case gv(22, 4): out = event(3, K::COUNTER, true); return true;
    case gv(22, 5): case gv(22, 7): out = event(11, K::COUNTER, true, SYNC); return true;
    case gv(22, 6): case gv(22, 8): out = event(9, K::COUNTER, true, SYNC); return true;
    case gv(23, 1): case gv(23, 3): out = event(5, K::FROZEN_COUNTER, true); return true;
    case gv(23, 2): case gv(23, 4): out = event(3, K::FROZEN_COUNTER, true); return true;
    case gv(23, 5): case gv(23, 7): out = event(11, K::FROZEN_COUNTER, true, SYNC); return true;
    case gv(23, 6): case gv(23, 8): out = event(9, K::FROZEN_COUNTER, true, SYNC); return true;

    case gv(30, 1): out = point(5, K::ANALOG, true); return true;
    case gv(30, 2): out = point(3, K::ANALOG, true); return true;
    case gv(30, 3): out = point(4, K::ANALOG, false); return true;
    case gv(30, 4): out = point(2, K::ANALOG, false); return true;
    case gv(30, 5): out = point(5, K::ANALOG, true); return true;
    case gv(30, 6): out = point(9, K::ANALOG, true); return true;

    // Frozen analogs and their events have an index space of their own, which the analog kind
    // would overwrite: skipped.
    case gv(31, 1): case gv(31, 7): out = skipped(5); return true;
    case gv(31, 2): case gv(31, 6): out = skipped(v == 2 ? 3 : 2); return true;
    case gv(31, 3): out = skipped(11); return true;
    case gv(31, 4): case gv(31, 8): out = skipped(9); return true;
    case gv(31, 5): out = skipped(4); return true;
    case gv(33, 1): case gv(33, 5): out = skipped(5); return true;
    case gv(33, 2): out = skipped(3); return true;
    case gv(33, 3): case gv(33, 7): out = skipped(11); return true;
    case gv(33, 4): case gv(33, 6): out = skipped(9); return true;
    case gv(33, 8): out = skipped(15); return true;
    // Analog deadbands: 16-bit, 32-bit, single precision.
    case gv(34, 1): out = skipped(2); return true;
    case gv(34, 2): case gv(34, 3): out = skipped(4); return true;

    case gv(32, 1): case gv(42, 1): case gv(32, 5): case gv(42, 5): out = event(5, analog_kind, true); return true;
    case gv(32, 2): case gv(42, 2): out = event(3, analog_kind, true); return true;
    case gv(32, 3): case gv(42, 3): case gv(32, 7): case gv(42, 7): out = event(11, analog_kind, true, SYNC); return true;
    case gv(32, 4): case gv(42, 4): out = event(9, analog_kind, true, SYNC); return true;
    case gv(32, 6): case gv(42, 6): out = event(9, analog_kind, true); return true;
    case gv(32, 8): case gv(42, 8): out = event(15, analog_kind, true, SYNC); return true;

    case gv(40, 1): case gv(40, 3): out = point(5, K::ANALOG_OUTPUT_STATUS, true); return true;
    case gv(40, 2): out = point(3, K::ANALOG_OUTPUT_STATUS, true); return true;
    case gv(40, 4): out = point(9, K::ANALOG_OUTPUT_STATUS, true); return true;

    case gv(41, 1): case gv(41, 3): out = point(5, K::NONE, false); return true;
    case gv(41, 2): out = point(3, K::NONE, false); return true;
    case gv(41, 4): out = point(9, K::NONE, false); return true;

    case gv(43, 1): case gv(43, 5): out = event(5, K::ANALOG_COMMAND_EVENT, false); return true;
    case gv(43, 2): out = event(3, K::ANALOG_COMMAND_EVENT, false); return true;
    case gv(43, 3): case gv(43, 7): out = event(11, K::ANALOG_COMMAND_EVENT, false, SYNC); return true;
    case gv(43, 4): case gv(43, 6): out = event(9, K::ANALOG_COMMAND_EVENT, false, v == 4 ? SYNC : NO_TIME); return true;
    case gv(43, 8): out = event(15, K::ANALOG_COMMAND_EVENT, false, SYNC); return true;

    case gv(50, 1): out = counted(6, K::TIME); return true;
    case gv(50, 2): out = counted(10, K::SKIPPED); return true;  // time and interval, no index
    case gv(50, 3): out = counted(6, K::NONE); return true;
    case gv(50, 4): out = point(11, K::TIME_AND_INTERVAL, false, SYNC); return true;
    case gv(51, 1): case gv(51, 2): out = counted(6, K::NONE); return true;
    case gv(52, 1): case gv(52, 2): out = counted(2, K::NONE); return true;

    case gv(80, 1): out = packed(1, K::NONE); return true;
    case gv(81, 1): out = skipped(3); return true;  // storage: overflow, group, variation

    // Binary-coded decimals (4, 8, 16 digits) and 8-bit unsigned integers: index spaces of their
    // own, no handler type.
    case gv(101, 1): out = skipped(2); return true;
    case gv(101, 2): out = skipped(4); return true;
    case gv(101, 3): out = skipped(8); return true;
    case gv(102, 1): out = skipped(1); return true;

    case gv(121, 1): out = point(7, K::SECURITY_STAT, true); return true;
    case gv(122, 1): out = event(7, K::SECURITY_STAT, true); return true;
    case gv(122, 2): out = event(13, K::SECURITY_STAT, true, SYNC); return true;
    default: break;
  }
  // clang-format on
  if (g >= 110 && g <= 113 && v > 0) {
    out = ObjectInfo{0, 0, g <= 111 ? K::OCTET_STRING : K::SKIPPED, RP, false, false, false, NO_TIME, true};
    return true;
  }
  if (g == 70 && v >= 1 && v <= 8) {
    out = free_format(K::SKIPPED);  // file transfer
    return true;
  }
  if (g == 120 && v >= 1 && v <= 15) {
    // Authentication objects are free format; v3 and v4 also come with a count.
    out = free_format(K::SKIPPED);
    if (v == 3 || v == 4) {
      out.size = v == 3 ? 6 : 2;
      out.families |= C;
    }
    return true;
  }
  return false;
}

// The switch above, laid out at compile time for the groups and variations responses use most:
// a lookup per header in each pass stays one load.
constexpr std::size_t TABLE_GROUPS = 128, TABLE_VARIATIONS = 16;
struct Entry {
  bool found = false;
  ObjectInfo info;
};
constexpr auto TABLE = [] {
  std::array<Entry, TABLE_GROUPS * TABLE_VARIATIONS> table{};
  for (unsigned g = 0; g < TABLE_GROUPS; ++g) {
    for (unsigned v = 0; v < TABLE_VARIATIONS; ++v) {
      Entry& e = table[g * TABLE_VARIATIONS + v];
      e.found = lookup(static_cast<uint8_t>(g), static_cast<uint8_t>(v), e.info);
    }
  }
  return table;
}();

}  // namespace

const ObjectInfo* find_object(uint8_t group, uint8_t variation) {
  if (group < TABLE_GROUPS && variation < TABLE_VARIATIONS) {
    const Entry& e = TABLE[group * TABLE_VARIATIONS + variation];
    return e.found ? &e.info : nullptr;
  }
  // Beyond the table only the octet-string groups are known, alike for every variation.
  static constexpr Entry OCTETS[] = {TABLE[110 * TABLE_VARIATIONS + 1], TABLE[111 * TABLE_VARIATIONS + 1],
                                     TABLE[112 * TABLE_VARIATIONS + 1], TABLE[113 * TABLE_VARIATIONS + 1]};
  if (group >= 110 && group <= 113) return &OCTETS[group - 110].info;
  return nullptr;
}

bool objects_size(const ObjectInfo& info, uint8_t variation, uint64_t count, uint64_t& bytes) {
  if (info.packed_bits) {
    bytes = (count * info.packed_bits + 7) / 8;
    return true;
  }
  const uint64_t size = info.sized_by_variation ? variation : info.size;
  if (size == 0) return false;
  bytes = count * size;
  return true;
}

}  // namespace dnp3::app
