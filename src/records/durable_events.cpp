// SPDX-License-Identifier: Apache-2.0
#include "records/durable_events.h"

// Rebuilds the per-outstation event state from the events database at start, then hands that
// database to an EventWriter. The constructor takes the epoch and the runs from the database,
// refuses one that holds outstations the state file has not given out, and loads the unconfirmed
// records into resend state. The runs are a snapshot: later calls look them up or erase them, but
// nothing here advances them as new events arrive. The mutex guards the runs and the resend map.
// Removing an outstation clears it from both maps first and then passes the removal to the writer.
DurableEvents::DurableEvents(const std::string& path, uint64_t new_epoch_ms, WriterOptions options,
                             const EventOidSource& oids, DbSync sync) {
  // Owned locally until the last statement of the constructor, so a throw on the way closes it by
  // unwinding, before an EventWriter exists.
  std::unique_ptr<EventDb> db = EventDb::open_writer(path, new_epoch_ms, sync);
  epoch_ = db->epoch();
  // Taken before the loop below, which needs each run's confirmed position, and before the
  // database is moved away.
  runs_at_start_ = db->runs();
  // Deleting such records would lose them, keeping them would file them under the next add.
  if (const auto foreign = runs_at_start_.lower_bound(oids.next_oid); foreign != runs_at_start_.end()) {
    // The map is ordered by oid, so one lower_bound checks them all: with next_oid 8, runs 3 and 7
    // pass, while 8 or 12 ends up here. When several are foreign, the message names the lowest. An
    // oid equal to next_oid counts as foreign too, since it is the one to be given out next.
    throw EventDbError("events file " + path + " holds the records of outstation " + std::to_string(foreign->first) +
                       ", an oid the state file " + oids.path +
                       " has not given out: they belong with another state file. Start with that one, or move "
                       "the events file aside; both are left as they are");
  }
  // No lock is taken in this loop: the object is still being constructed, so no other thread can
  // be using the maps.
  for (const auto& [oid, run] : runs_at_start_) {
    // The read starts from the run's confirmed position. The last two arguments are half of their
    // type's largest value, 2^63 - 1 for the first, far more than a real file could reach.
    const std::vector<SeqEvent> unconfirmed = db->read(oid, run.confirmed_seq, UINT64_MAX >> 1, SIZE_MAX >> 1);
    // An outstation with nothing left to confirm gets no entry here; resends() creates an empty
    // one when it is first asked for.
    if (unconfirmed.empty()) continue;
    auto state = std::make_shared<OutstationResends>();
    // Filled before it goes into the map, so what resends() later hands out already carries the
    // records left from the previous run.
    state->records.restore(unconfirmed);
    resends_.emplace(oid, std::move(state));
  }
  // Opened by path as a separate handle, since the writing one is about to be given away.
  reader_ = EventDb::open_reader(path);
  // Must stay last among the uses of db: the move leaves it null, so anything needed from the
  // database has to be read above.
  writer_ = std::make_unique<EventWriter>(std::move(db), std::move(options));
}

// Answers from the snapshot taken at start, so the number does not grow with events recorded since
// then.
uint64_t DurableEvents::last_seq(int64_t oid) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = runs_at_start_.find(oid);
  // 0 stands for no run: the outstation had none at start, or remove() has erased it since.
  return it == runs_at_start_.end() ? 0 : it->second.last_seq;
}

// Callers asking for the same oid share one object until remove() drops it from the map. Someone
// still holding the pointer then keeps the old object alive, while the next call here creates a
// fresh one, so the two no longer share state.
std::shared_ptr<OutstationResends> DurableEvents::resends(int64_t oid) {
  std::lock_guard<std::mutex> guard(lock_);
  // operator[] inserts a null pointer for an unknown oid. The next line replaces it under the same
  // lock, so no caller ever receives null.
  auto& state = resends_[oid];
  if (!state) state = std::make_shared<OutstationResends>();
  return state;
}

// Removes the outstations known at start that are absent from the given set, and returns how many.
// With runs 1, 2 and 5 and the set {1, 5}, it removes 2 and returns 1. An empty set removes every
// run, and an oid in the set without a run is ignored.
size_t DurableEvents::keep_only(const std::set<int64_t>& oids) {
  // Collected first and removed afterwards, because remove() locks the same non-recursive mutex
  // and erases from the map being walked. Calling it inside the loop would deadlock.
  std::vector<int64_t> unlisted;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the runs from start are compared. An outstation that has just resend state, created by
    // resends(), is not considered here.
    for (const auto& [oid, run] : runs_at_start_) {
      if (!oids.contains(oid)) unlisted.push_back(oid);
    }
  }
  // The lock is free again by now, so other threads may get in between two removals; erasing an
  // oid that is already gone from the maps does nothing.
  for (int64_t oid : unlisted) remove(oid);
  return unlisted.size();
}

// Accepts an oid that neither map holds: both erases are then no-ops, and the writer is still
// told.
void DurableEvents::remove(int64_t oid) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Drops this map's reference only; the object lives on while a caller of resends() still holds
    // it.
    resends_.erase(oid);
    // From here on last_seq() returns 0 for this oid, as for an outstation that never had a
    // record.
    runs_at_start_.erase(oid);
  }
  // Called after the lock is released, so threads in last_seq() or resends() do not wait for
  // whatever the writer does with the removal.
  writer_->remove(oid);
}
