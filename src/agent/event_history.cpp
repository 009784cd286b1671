// SPDX-License-Identifier: Apache-2.0
#include "agent/event_history.h"

EventSlice read_history(const EventStore& store, DurableEvents* durable, int64_t oid, uint64_t after, size_t limit) {
  EventSlice slice = store.read(oid, after, limit);
  if (!durable || !slice.known || slice.dropped == 0 || limit == 0) return slice;
  // Memory starts at slice.first_seq; what comes before it may be in the file.
  const uint64_t memory_first = slice.first_seq;
  const std::vector<SeqEvent> stored = durable->reader().read(oid, after, memory_first, limit);
  if (stored.empty()) return slice;
  EventSlice merged;
  merged.known = true;
  merged.last_seq = slice.last_seq;
  merged.first_seq = stored.front().seq;
  merged.dropped = stored.front().seq - 1 - after;
  merged.records.reserve(std::min(limit, stored.size() + slice.records.size()));
  // Records stand for consecutive seqs: a gap (retention) ends this slice, and the next read
  // counts it as lost.
  uint64_t expected = merged.first_seq;
  for (const SeqEvent& r : stored) {
    if (r.seq != expected) return merged;
    merged.records.push_back(r.event);
    ++expected;
  }
  if (expected != memory_first) return merged;
  for (const StoredEvent& r : slice.records) {
    if (merged.records.size() >= limit) break;
    merged.records.push_back(r);
  }
  return merged;
}
