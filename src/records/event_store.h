// SPDX-License-Identifier: Apache-2.0
#pragma once
// The event records of every outstation: per outstation a run of records numbered 1, 2, 3, ... in
// the order they arrived, kept in memory within one budget for all of them. Written by the DNP3
// worker thread (append), read by the control thread; one lock guards it all, held only to copy.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "dnp3stack/events.h"

// What one retained record costs: the sequence number is its place in the run, not stored.
struct StoredEvent {
  // The reported event kinds, and LOST: the outstation said its event buffer overflowed (IIN2.3).
  enum class Kind : uint8_t { BI, DBI, BO, C, FC, AI, AO, LOST };

  double value = 0;       // binary kinds 0/1, double-bit the state 0..3, else the value
  uint64_t time = 0;      // the outstation's time, ms since the Unix epoch; 0 without one
  uint64_t received = 0;  // the agent's clock, ms since the Unix epoch
  uint16_t index = 0;
  Kind kind = Kind::BI;
  uint8_t flags = 0;
  dnp3::EventTimeQuality quality = dnp3::EventTimeQuality::NONE;
  bool unsolicited = false;
};
static_assert(sizeof(StoredEvent) <= 32, "a retained record is meant to cost at most 32 bytes");

StoredEvent::Kind stored_kind(dnp3::PointKind kind);

// The agent's clock as records carry it: ms since the Unix epoch.
uint64_t wall_clock_ms();
// One received fragment's records as stored: the overflow marker (when it rose) first, then every
// event object in wire order, stamped `received_ms`.
std::vector<StoredEvent> stored_events(const dnp3::EventBatch& batch, uint64_t received_ms);

// Records of one outstation copied out for a reader.
struct EventSlice {
  bool known = false;      // the outstation has a run (it is registered or being added)
  uint64_t first_seq = 0;  // the seq of records[0]
  uint64_t last_seq = 0;   // the newest seq of the run, 0 when none yet
  uint64_t dropped = 0;    // of the seqs asked for, those retention let go before they were copied
  std::vector<StoredEvent> records;
};

class EventStore {
 public:
  // `memory_bytes`: what all retained records together may cost; `epoch_ms`: the agent's start.
  EventStore(size_t memory_bytes, uint64_t epoch_ms);
  EventStore(const EventStore&) = delete;
  EventStore& operator=(const EventStore&) = delete;

  uint64_t epoch() const { return epoch_; }
  size_t capacity() const { return max_records_; }

  // Starts the (empty) run of `oid`: records are taken for it from now on, numbered after
  // `last_seq` (what a durable store already holds). Costs no record room until the first record
  // arrives.
  void open(int64_t oid, uint64_t last_seq = 0);
  // Deletes the run and its records; what arrives for `oid` later is let go.
  void close(int64_t oid);

  // One received fragment's events (and the overflow marker before them), stamped `received_ms`.
  void append(int64_t oid, const dnp3::EventBatch& batch, uint64_t received_ms);
  // Records as stored_events() makes them; the seq of the first (0 when `oid` has no run).
  uint64_t append(int64_t oid, std::span<const StoredEvent> records);

  // Up to `limit` records of `oid` with seq greater than `after`, oldest first.
  EventSlice read(int64_t oid, uint64_t after, size_t limit) const;

  // Runs that grew, or closed, since the last call; each oid once.
  struct Changes {
    std::vector<int64_t> grown;
    std::vector<int64_t> closed;
  };
  Changes take_changes();
  // Called on the appending thread, under the store's lock (it must be short and must not call
  // back), when a change arrives and none was waiting to be taken: one call per batch of changes,
  // however many appends it holds. Not called any more once replaced.
  void set_on_change(std::function<void()> on_change);

  // Lets go of every record received before `received_ms` (retention by age of a durable store:
  // memory keeps no record the file no longer has); readers count them as lost.
  void drop_received_before(uint64_t received_ms);

  // Totals for the monitoring side and tests.
  size_t retained() const;
  uint64_t dropped_total() const;

 private:
  struct Run {
    uint64_t first_seq = 1;                            // seq of records.front(); one past the last when empty
    std::unique_ptr<std::deque<StoredEvent>> records;  // made on the first record
    bool changed = false;
    size_t size() const { return records ? records->size() : 0; }
  };
  void push(Run& run, const StoredEvent& record);
  // Lets the oldest `count` records of `run` go (counted as dropped).
  void drop_front(Run& run, size_t count);
  // Drops the oldest records of the largest run until the total fits again.
  void enforce_budget();
  void mark_changed(int64_t oid, Run& run, bool& first_change);

  const uint64_t epoch_;
  const size_t max_records_;
  mutable std::mutex lock_;
  std::unordered_map<int64_t, Run> runs_;
  size_t total_ = 0;
  uint64_t dropped_ = 0;
  Changes changes_;
  std::function<void()> on_change_;
};
