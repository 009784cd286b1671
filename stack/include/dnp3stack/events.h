// SPDX-License-Identifier: Apache-2.0
#pragma once
// Event objects as records of their own: every event object of a received fragment, in the order
// the fragment carried them, before anything is merged by point index.
#include <cstdint>
#include <span>

#include "dnp3stack/enums.h"
#include "dnp3stack/point_kind.h"

namespace dnp3 {

// How far an event's time can be trusted.
enum class EventTimeQuality : uint8_t {
  NONE,            // the object carried no time, or a relative time without a common time before it
  SYNCHRONIZED,    // an absolute time, or one relative to a synchronized common time (g51v1)
  UNSYNCHRONIZED,  // relative to an unsynchronized common time (g51v2), or the fragment said the
                   // outstation needs time (IIN1.4)
};

struct EventRecord {
  // Binary kinds: 0 or 1; double-bit: the DoubleBit state (0..3); counters and analogs: the value.
  double value = 0;
  // Milliseconds since 1970-01-01T00:00:00Z, UTC; 0 when timeQuality is NONE.
  uint64_t time = 0;
  uint16_t index = 0;
  PointKind kind = PointKind::BINARY;
  uint8_t flags = 0;  // the flags byte as received (state bits included); ONLINE for objects without one
  EventTimeQuality timeQuality = EventTimeQuality::NONE;
  uint8_t group = 0;  // the object it came in
  uint8_t variation = 0;
  bool unsolicited = false;  // it came in an unsolicited response

  DoubleBit doubleBit() const { return static_cast<DoubleBit>(static_cast<uint8_t>(value) & 3); }
};

// The events of one received fragment, handed over once the fragment was accepted.
struct EventBatch {
  std::span<const EventRecord> records;  // in wire order; may be empty when only `overflow` is news
  bool unsolicited = false;
  // The outstation reports that its event buffer overflowed (IIN2.3), and did not in the fragment
  // before: events it could not keep are lost. Once per rise of the bit; it falls when a fragment
  // arrives without it.
  bool overflow = false;
};

const char* EventTimeQualityToString(EventTimeQuality quality);

}  // namespace dnp3
