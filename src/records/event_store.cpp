// SPDX-License-Identifier: Apache-2.0
#include "records/event_store.h"

#include <chrono>

#include <algorithm>

namespace {

// Over budget, the largest run gives up at least this share of the budget at once, so that the
// search for the largest run (one pass over all runs) is paid once per many records, not per record.
constexpr size_t EVICT_SHARE = 256;

}  // namespace

// The system clock can be set back, so later records may carry smaller received times.
uint64_t wall_clock_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Kinds that leave the switch by break come out as AO. There is no default, so a compiler can warn
// about a PointKind left out.
StoredEvent::Kind stored_kind(dnp3::PointKind kind) {
  switch (kind) {
    case dnp3::PointKind::BINARY: return StoredEvent::Kind::BI;
    case dnp3::PointKind::DOUBLE_BIT_BINARY: return StoredEvent::Kind::DBI;
    case dnp3::PointKind::BINARY_OUTPUT_STATUS: return StoredEvent::Kind::BO;
    case dnp3::PointKind::COUNTER: return StoredEvent::Kind::C;
    case dnp3::PointKind::FROZEN_COUNTER: return StoredEvent::Kind::FC;
    case dnp3::PointKind::ANALOG: return StoredEvent::Kind::AI;
    case dnp3::PointKind::ANALOG_OUTPUT_STATUS:
    case dnp3::PointKind::TIME_AND_INTERVAL: break;  // no events of its own
  }
  return StoredEvent::Kind::AO;
}

// The budget is counted in records by their bare size, without container overhead, and has room
// for at least one.
EventStore::EventStore(size_t memory_bytes, uint64_t epoch_ms)
    : epoch_(epoch_ms), max_records_(std::max<size_t>(1, memory_bytes / sizeof(StoredEvent))) {}

// An overflow becomes a LOST record ahead of the batch and takes a seq of its own: 3 records with
// overflow give 4.
std::vector<StoredEvent> stored_events(const dnp3::EventBatch& batch, uint64_t received_ms) {
  std::vector<StoredEvent> records;
  records.reserve(batch.records.size() + (batch.overflow ? 1 : 0));
  if (batch.overflow) {
    StoredEvent lost;
    lost.kind = StoredEvent::Kind::LOST;
    lost.received = received_ms;
    lost.unsolicited = batch.unsolicited;
    records.push_back(lost);
  }
  for (const dnp3::EventRecord& r : batch.records) {
    StoredEvent e;
    e.value = r.value;
    e.time = r.timeQuality == dnp3::EventTimeQuality::NONE ? 0 : r.time;
    e.received = received_ms;
    e.index = r.index;
    e.kind = stored_kind(r.kind);
    e.flags = r.flags;
    e.quality = r.timeQuality;
    e.unsolicited = r.unsolicited || batch.unsolicited;
    records.push_back(e);
  }
  return records;
}

// An empty run is held as first_seq = last_seq + 1: with 120 stored, first_seq is 121 and read()
// reports 121 + 0 - 1 = 120. Reopening an open run ignores `last_seq`.
void EventStore::open(int64_t oid, uint64_t last_seq) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto [it, made] = runs_.try_emplace(oid);
  if (made) it->second.first_seq = last_seq + 1;
}

void EventStore::close(int64_t oid) {
  bool first_change = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = runs_.find(oid);
    if (it == runs_.end()) return;
    total_ -= it->second.size();
    runs_.erase(it);
    first_change = changes_.grown.empty() && changes_.closed.empty();
    changes_.closed.push_back(oid);
    // The handler runs under the lock, so it must not call back into the store: the mutex is not
    // recursive.
    if (first_change && on_change_) on_change_();
  }
}

void EventStore::set_on_change(std::function<void()> on_change) {
  std::lock_guard<std::mutex> guard(lock_);
  on_change_ = std::move(on_change);
}

// The deque is made with the first record, so a silent run costs no blocks.
void EventStore::push(Run& run, const StoredEvent& record) {
  if (!run.records) run.records = std::make_unique<std::deque<StoredEvent>>();
  run.records->push_back(record);
  ++total_;
}

// The flag keeps a run from being listed again until take_changes() clears it. `first_change` is
// worked out before the push, which would make the list non-empty.
void EventStore::mark_changed(int64_t oid, Run& run, bool& first_change) {
  if (run.changed) return;
  first_change = changes_.grown.empty() && changes_.closed.empty();
  run.changed = true;
  changes_.grown.push_back(oid);
}

void EventStore::append(int64_t oid, const dnp3::EventBatch& batch, uint64_t received_ms) {
  if (batch.records.empty() && !batch.overflow) return;
  append(oid, stored_events(batch, received_ms));
}

// Returns the seq of the first record, or 0 when nothing was taken (empty input, or a run not
// open); seqs start at 1.
uint64_t EventStore::append(int64_t oid, std::span<const StoredEvent> records) {
  if (records.empty()) return 0;
  bool first_change = false;
  uint64_t first_seq = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = runs_.find(oid);
    if (it == runs_.end()) return 0;
    Run& run = it->second;
    first_seq = run.first_seq + run.size();
    for (const StoredEvent& e : records) push(run, e);
    mark_changed(oid, run, first_change);
    // Eviction may take records just appended, but their seqs stand, since drop_front() moves
    // first_seq along.
    if (total_ > max_records_) enforce_budget();
    // Under the lock, so that once set_on_change() returns the old handler is never called again.
    if (first_change && on_change_) on_change_();
  }
  return first_seq;
}

void EventStore::enforce_budget() {
  const size_t batch = std::max<size_t>(1, max_records_ / EVICT_SHARE);
  while (total_ > max_records_) {
    Run* largest = nullptr;
    for (auto& [oid, run] : runs_) {
      if (!largest || run.size() > largest->size()) largest = &run;
    }
    if (!largest || largest->size() == 0) return;
    // With room for 25600 the batch is 100: at 25601 records, a largest run holding 100 or more
    // drops 100, and the next 99 appended records need no search.
    drop_front(*largest, std::min(largest->size(), std::max(total_ - max_records_, batch)));
  }
}

// Needs a run with records and `count` no larger than its size. Raising first_seq by `count` keeps
// the seqs of the remaining records; `records` must not be used after the reset.
void EventStore::drop_front(Run& run, size_t count) {
  std::deque<StoredEvent>& records = *run.records;
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(count));
  // A run emptied this way gives its blocks back too.
  if (records.empty()) run.records.reset();
  run.first_seq += count;
  total_ -= count;
  dropped_ += count;
}

EventSlice EventStore::read(int64_t oid, uint64_t after, size_t limit) const {
  EventSlice slice;
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = runs_.find(oid);
  if (it == runs_.end()) return slice;
  const Run& run = it->second;
  slice.known = true;
  slice.last_seq = run.first_seq + run.size() - 1;
  // Seqs after `after` that retention already let go.
  if (after + 1 < run.first_seq) {
    // With first_seq = 51 and after = 10, seqs 11 to 50 are gone: 51 - 1 - 10 = 40. Reading then
    // goes on as if after were 50.
    slice.dropped = run.first_seq - 1 - after;
    after = run.first_seq - 1;
  }
  slice.first_seq = after + 1;
  // Also keeps `from` within the deque, so the subtraction below cannot wrap. A limit of 0 still
  // fills in the seq fields, which is how last_seq() asks.
  if (after >= slice.last_seq || !run.records) return slice;
  const size_t from = static_cast<size_t>(after + 1 - run.first_seq);
  const size_t count = std::min(limit, run.records->size() - from);
  const auto begin = run.records->begin() + static_cast<std::ptrdiff_t>(from);
  slice.records.assign(begin, begin + static_cast<std::ptrdiff_t>(count));
  return slice;
}

EventStore::Changes EventStore::take_changes() {
  Changes taken;
  std::lock_guard<std::mutex> guard(lock_);
  taken.grown.swap(changes_.grown);
  taken.closed.swap(changes_.closed);
  // Clearing the flag under the same lock lets the next append list the run again. A run closed
  // meanwhile is no longer found and is skipped.
  for (int64_t oid : taken.grown) {
    const auto it = runs_.find(oid);
    if (it != runs_.end()) it->second.changed = false;
  }
  return taken;
}

void EventStore::drop_received_before(uint64_t received_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& [oid, run] : runs_) {
    if (!run.records) continue;
    std::deque<StoredEvent>& records = *run.records;
    // Stops at the first record that is new enough, since seqs must stay consecutive. Received
    // times 5, 9, 7 with a cutoff of 8 drop just the 5.
    size_t drop = 0;
    while (drop < records.size() && records[drop].received < received_ms) ++drop;
    if (drop > 0) drop_front(run, drop);
  }
}

size_t EventStore::retained() const {
  std::lock_guard<std::mutex> guard(lock_);
  return total_;
}

// Counts records let go by budget or age; those removed with a closed run are not in it.
uint64_t EventStore::dropped_total() const {
  std::lock_guard<std::mutex> guard(lock_);
  return dropped_;
}
