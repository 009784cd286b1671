// SPDX-License-Identifier: Apache-2.0
#include "master/skipped_object_log.h"

#include <algorithm>
#include <string>

namespace dnp3 {

// Logs a group/variation pair on first sight by packing it, g30v2 as 0x1E02, and searching the
// list; known pairs return before the limit check, so only a new one can trigger the single full
// notice.
void SkippedObjectLog::skipped(uint8_t group, uint8_t variation) {
  const auto pair = static_cast<uint16_t>(group << 8 | variation);
  if (std::find(logged_.begin(), logged_.end(), pair) != logged_.end()) return;
  if (logged_.size() >= MAX_PAIRS) {
    if (!full_noted_) logger_.log(flags::DBG, "Skipping more object kinds than are logged");
    full_noted_ = true;
    return;
  }
  logged_.push_back(pair);
  logger_.log(flags::DBG,
              "Skipping objects no handler type carries: g" + std::to_string(group) + "v" + std::to_string(variation));
}

}  // namespace dnp3
