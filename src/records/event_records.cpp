// SPDX-License-Identifier: Apache-2.0
#include "records/event_records.h"

#include <algorithm>
#include <vector>

namespace {

// Joins the runs in memory with the optional durable file, so callers need not know which of them
// holds a record. Opening a run numbers it in memory after the newest seq the file had at start.
// Reads ask memory first and go to the file for the older seqs it has dropped, and age pruning in
// the file is passed back to memory.
std::shared_ptr<DurableEvents> open_file(const RecordsOptions& options, uint64_t now_ms) {
  if (!options.file) return nullptr;
  return std::make_shared<DurableEvents>(*options.file, now_ms, options.writer, options.oids, options.sync);
}

}  // namespace

EventRecords::EventRecords(const RecordsOptions& options, uint64_t now_ms)
    : durable_(open_file(options, now_ms)),
      store_(std::make_shared<EventStore>(options.memory_bytes, durable_ ? durable_->epoch() : now_ms)) {
  if (durable_) {
    // Memory keeps no record the file let go by age.
    durable_->writer().on_age_pruned([store = std::weak_ptr<EventStore>(store_)](uint64_t received_ms) {
      if (const auto s = store.lock()) s->drop_received_before(received_ms);
    });
  }
}

// Sinks share ownership of the store and the file and may outlive this object, so both handlers
// are removed here.
EventRecords::~EventRecords() {
  store_->set_on_change(nullptr);
  if (durable_) durable_->writer().on_age_pruned(nullptr);
}

std::shared_ptr<OutstationRecords> EventRecords::open(int64_t oid) {
  store_->open(oid, durable_ ? durable_->last_seq(oid) : 0);
  return std::make_shared<OutstationRecords>(store_, oid, durable_);
}

void EventRecords::close(int64_t oid) {
  store_->close(oid);
  if (durable_) durable_->remove(oid);
}

size_t EventRecords::keep_only(const std::set<int64_t>& oids) { return durable_ ? durable_->keep_only(oids) : 0; }

void EventRecords::flush() {
  if (durable_) durable_->writer().flush();
}

EventWriter::Stats EventRecords::writer_stats() const {
  return durable_ ? durable_->writer().stats() : EventWriter::Stats{};
}

EventSlice EventRecords::read(int64_t oid, uint64_t after, size_t limit) const {
  EventSlice slice = store_->read(oid, after, limit);
  // Nothing dropped means memory covers the whole range after `after`, and the file is not asked.
  if (!durable_ || !slice.known || slice.dropped == 0 || limit == 0) return slice;
  // Memory starts at slice.first_seq; what comes before it may be in the file.
  const uint64_t memory_first = slice.first_seq;
  const std::vector<SeqEvent> stored = durable_->reader().read(oid, after, memory_first, limit);
  if (stored.empty()) return slice;
  EventSlice merged;
  merged.known = true;
  merged.last_seq = slice.last_seq;
  merged.first_seq = stored.front().seq;
  // With after = 10, memory from 51 and the file from 21, seqs 11 to 20 are lost: 21 - 1 - 10 =
  // 10.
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
  // The file's part stopped short of memory, through `limit` or a gap. Adding memory's records
  // here would give them wrong seqs.
  if (expected != memory_first) return merged;
  for (const StoredEvent& r : slice.records) {
    if (merged.records.size() >= limit) break;
    merged.records.push_back(r);
  }
  return merged;
}
