// SPDX-License-Identifier: Apache-2.0
#include "app/objects.h"

#include <array>

#include "app/object_table.h"

namespace dnp3::app {
namespace {

constexpr ObjectInfo info_of(const ObjectRow& s, uint16_t row) {
  ObjectInfo info;
  info.size = s.size;
  info.packed_bits = s.value == Value::PACKED1 ? 1 : s.value == Value::PACKED2 ? 2 : 0;
  info.kind = s.kind;
  info.families = s.families;
  info.flags_valid = s.lead == Lead::FLAGS;
  info.is_event = s.event;
  info.relative_time = s.time == TimeForm::RELATIVE;
  info.tsmode = s.time == TimeForm::ABSOLUTE ? TimestampMode::SYNCHRONIZED : TimestampMode::INVALID;
  info.row = row;
  return info;
}

// Groups 110..113 of variation 1 and up: as many bytes as the variation says.
constexpr ObjectInfo sized_by_variation(uint8_t group) {
  ObjectInfo info;
  info.kind = group <= 111 ? ObjectKind::OCTET_STRING : ObjectKind::SKIPPED;
  info.families = QF_RANGE | QF_PREFIX;
  info.sized_by_variation = true;
  return info;
}

// The rows laid out at compile time for the groups and variations responses use most: a lookup
// per header in each pass stays one load.
constexpr std::size_t TABLE_GROUPS = 128, TABLE_VARIATIONS = 16;
struct Entry {
  bool found = false;
  ObjectInfo info;
};
constexpr auto TABLE = [] {
  std::array<Entry, TABLE_GROUPS * TABLE_VARIATIONS> table{};
  for (uint16_t row = 0; row < OBJECT_COUNT; ++row) {
    const ObjectRow& s = OBJECTS[row];
    if (s.group < TABLE_GROUPS && s.variation < TABLE_VARIATIONS)
      table[s.group * TABLE_VARIATIONS + s.variation] = {true, info_of(s, row)};
  }
  for (uint8_t g = 110; g <= 113; ++g) {
    for (uint8_t v = 1; v < TABLE_VARIATIONS; ++v) table[g * TABLE_VARIATIONS + v] = {true, sized_by_variation(g)};
  }
  return table;
}();

constexpr bool every_row_in_table() {
  for (const auto& s : OBJECTS) {
    if (s.group >= TABLE_GROUPS || s.variation >= TABLE_VARIATIONS) return false;
  }
  return true;
}
static_assert(every_row_in_table(), "the lookup table must grow to hold every object row");

}  // namespace

const ObjectInfo* find_object(uint8_t group, uint8_t variation) {
  if (group < TABLE_GROUPS && variation < TABLE_VARIATIONS) {
    const Entry& e = TABLE[group * TABLE_VARIATIONS + variation];
    return e.found ? &e.info : nullptr;
  }
  // Beyond the table only the octet-string groups are known, alike for every variation.
  static constexpr ObjectInfo OCTETS[] = {sized_by_variation(110), sized_by_variation(111), sized_by_variation(112),
                                          sized_by_variation(113)};
  if (group >= 110 && group <= 113) return &OCTETS[group - 110];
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
