// SPDX-License-Identifier: Apache-2.0
// Fixed text names of the event record's enumerations.
#include "dnp3stack/events.h"

namespace dnp3 {

// Gives event point kinds and time qualities their fixed names. Both functions return string
// literals and have a fallback, so callers get a text even for values outside the enumerations.
const char* PointKindToString(PointKind kind) {
  switch (kind) {
    case PointKind::BINARY: return "BINARY";
    case PointKind::DOUBLE_BIT_BINARY: return "DOUBLE_BIT_BINARY";
    case PointKind::BINARY_OUTPUT_STATUS: return "BINARY_OUTPUT_STATUS";
    case PointKind::COUNTER: return "COUNTER";
    case PointKind::FROZEN_COUNTER: return "FROZEN_COUNTER";
    case PointKind::ANALOG: return "ANALOG";
    case PointKind::ANALOG_OUTPUT_STATUS: return "ANALOG_OUTPUT_STATUS";
    // Leaves the switch for the shared return below, which also serves unlisted values.
    case PointKind::TIME_AND_INTERVAL: break;
  }
  return "TIME_AND_INTERVAL";
}

const char* EventTimeQualityToString(EventTimeQuality quality) {
  switch (quality) {
    case EventTimeQuality::SYNCHRONIZED: return "SYNCHRONIZED";
    case EventTimeQuality::UNSYNCHRONIZED: return "UNSYNCHRONIZED";
    // Unlisted qualities are printed as NONE as well.
    default: return "NONE";
  }
}

}  // namespace dnp3
