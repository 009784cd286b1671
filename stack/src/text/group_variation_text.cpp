// SPDX-License-Identifier: Apache-2.0
// Names of the object groups and variations the stack knows: the names of the object table.
#include "app/object_table.h"
#include "dnp3stack/enums.h"

namespace dnp3 {
namespace {

const char* name_of(uint16_t gv) {
  const auto* row = app::find_row(static_cast<uint8_t>(gv >> 8), static_cast<uint8_t>(gv & 0xFF));
  return row ? row->name : nullptr;
}

}  // namespace

const char* GroupVariationToString(GroupVariation gv) {
  const char* name = name_of(static_cast<uint16_t>(gv));
  return name ? name : "UNKNOWN";
}

GroupVariation GroupVariationFromType(uint8_t group, uint8_t variation) {
  // Octet strings and virtual terminal blocks are sized by their variation and share one name.
  if (group >= 110 && group <= 113) variation = 0;
  const auto gv = static_cast<uint16_t>(group << 8 | variation);
  return name_of(gv) ? static_cast<GroupVariation>(gv) : GroupVariation::UNKNOWN;
}

}  // namespace dnp3
