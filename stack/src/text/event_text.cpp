// SPDX-License-Identifier: Apache-2.0
// Fixed text names of the event record's enumerations.
#include "dnp3stack/events.h"

namespace dnp3 {

// Turns event kinds and time qualities into fixed names held as string literals, so callers may
// keep the pointers and must not free them. A value outside the listed cases gets its switch's
// default text, ANALOG_OUTPUT_STATUS or NONE, and never null.
const char* EventKindToString(EventKind kind) {
  switch (kind) {
    case EventKind::BINARY: return "BINARY";
    case EventKind::DOUBLE_BIT_BINARY: return "DOUBLE_BIT_BINARY";
    case EventKind::BINARY_OUTPUT_STATUS: return "BINARY_OUTPUT_STATUS";
    case EventKind::COUNTER: return "COUNTER";
    case EventKind::FROZEN_COUNTER: return "FROZEN_COUNTER";
    case EventKind::ANALOG: return "ANALOG";
    default: return "ANALOG_OUTPUT_STATUS";
  }
}

const char* EventTimeQualityToString(EventTimeQuality quality) {
  switch (quality) {
    case EventTimeQuality::SYNCHRONIZED: return "SYNCHRONIZED";
    case EventTimeQuality::UNSYNCHRONIZED: return "UNSYNCHRONIZED";
    default: return "NONE";
  }
}

}  // namespace dnp3
