// SPDX-License-Identifier: Apache-2.0
#include "records/unconfirmed_records.h"

// Keeps unconfirmed records in seq order and moves a cursor, next_, through them as resends
// arrive, so one matching can span several fragments. Matched records stay until confirmed_through
// removes them. Nothing here locks: OutstationRecords calls in under the resends lock.
bool same_event(const StoredEvent& a, const StoredEvent& b) {
  // Values compare as stored (bit for bit after the same conversion), NaN included.
  return a.kind == b.kind && a.index == b.index && a.flags == b.flags && a.time == b.time &&
         (a.value == b.value || (a.value != a.value && b.value != b.value));
}

void UnconfirmedRecords::restore(std::span<const SeqEvent> records) {
  records_.clear();
  for (const SeqEvent& r : records) {
    if (r.event.kind != StoredEvent::Kind::LOST) records_.push_back(r);
  }
  matching_ = !records_.empty();
  next_ = 0;
}

UnconfirmedRecords::Match UnconfirmedRecords::match(std::span<const StoredEvent> received) {
  Match found;
  while (matching_ && found.count < received.size()) {
    // Holding seqs 5, 6, 7 and receiving 5, 6 and a new event gives count 2, last_seq 6, and 7 is
    // erased.
    if (next_ >= records_.size() || !same_event(records_[next_].event, received[found.count])) {
      // The outstation did not keep those: their CONFIRM went out before the agent learnt of it.
      records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(next_), records_.end());
      matching_ = false;
      break;
    }
    found.last_seq = records_[next_++].seq;
    ++found.count;
  }
  // Without this, records added next would be compared with new events.
  if (next_ >= records_.size()) matching_ = false;
  return found;
}

void UnconfirmedRecords::add(uint64_t first_seq, std::span<const StoredEvent> records) {
  uint64_t seq = first_seq;
  for (const StoredEvent& r : records) {
    if (r.kind != StoredEvent::Kind::LOST) records_.push_back({seq, r});
    // A marker still uses up its seq: after one at 10, the first event is 11.
    ++seq;
  }
}

void UnconfirmedRecords::confirmed_through(uint64_t seq) {
  size_t gone = 0;
  while (!records_.empty() && records_.front().seq <= seq) {
    records_.pop_front();
    ++gone;
  }
  // Positions shift with the removal: next_ 3 with 2 gone becomes 1.
  next_ = next_ > gone ? next_ - gone : 0;
}

void UnconfirmedRecords::not_confirmed() {
  matching_ = !records_.empty();
  next_ = 0;
}
