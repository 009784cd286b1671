// SPDX-License-Identifier: Apache-2.0
#pragma once
// The event records of every outstation behind one door: the runs in memory within one budget
// and, with -events FILE, the SQLite file, its writer thread and the resend matching of each
// outstation's unconfirmed records. A master writes to the sink open() gives; everything else
// here is for the control thread.
//
// Numbering: per outstation, seqs 1, 2, 3, ... in arrival order, under one epoch. Without a file
// the epoch is the agent's start and a restart numbers afresh; with one it is the file's creation,
// and numbering goes on after the records it holds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "records/durable_events.h"
#include "records/event_store.h"
#include "records/event_writer.h"
#include "records/outstation_records.h"

struct RecordsOptions {
  // What the retained records of all outstations may cost in memory.
  size_t memory_bytes = size_t{64} << 20;
  // -events FILE: the durable records; none keeps them in memory only.
  std::optional<std::string> file;
  WriterOptions writer;
  // The state file the file's oids must come from.
  EventOidSource oids;
  DbSync sync = DbSync::NORMAL;
};

class EventRecords {
 public:
  // With a file: opens and checks it, and starts its writer (throws EventDbError for a file that
  // cannot be used). `now_ms` is the epoch of records kept in memory only, or of a new file.
  explicit EventRecords(const RecordsOptions& options, uint64_t now_ms = wall_clock_ms());
  // The file's writer commits what is queued and stops once the last sink lets go of it.
  ~EventRecords();
  EventRecords(const EventRecords&) = delete;
  EventRecords& operator=(const EventRecords&) = delete;

  uint64_t epoch() const { return store_->epoch(); }
  bool durable() const { return durable_ != nullptr; }

  // Starts the run of `oid` (numbered after what the file holds of it) and returns the sink its
  // master writes to. Opening an open run gives a sink on the same run.
  std::shared_ptr<OutstationRecords> open(int64_t oid);
  // Deletes the run and its records, the file's too; what a sink of it takes later is let go.
  void close(int64_t oid);

  // Up to `limit` records of `oid` with seq greater than `after`, oldest first: memory's, and the
  // file's for the seqs memory no longer holds (let go by its budget, or kept by an earlier run).
  // `dropped` counts the seqs asked for that neither holds any more.
  EventSlice read(int64_t oid, uint64_t after, size_t limit) const;
  // The newest seq of `oid` (0 when none yet, or not open).
  uint64_t last_seq(int64_t oid) const { return store_->read(oid, 0, 0).last_seq; }

  // Deletes the file's records of every outstation not in `oids` (deleted while the file did not
  // follow); how many outstations that was. Nothing to do without a file.
  size_t keep_only(const std::set<int64_t>& oids);
  // Returns once everything taken before it is committed (or failed); at once without a file.
  void flush();

  // Runs that grew, or closed, since the last call; each oid once.
  EventStore::Changes take_changes() { return store_->take_changes(); }
  // Called on the appending thread when a change arrives and none was waiting (see EventStore).
  void set_on_change(std::function<void()> on_change) { store_->set_on_change(std::move(on_change)); }

  // The runs in memory, for the monitoring side; benches and tests append to them with chosen
  // received times.
  const EventStore& memory() const { return *store_; }
  EventStore& memory() { return *store_; }
  EventWriter::Stats writer_stats() const;
  // The file's reading connection (control thread), or null without a file.
  EventDb* file_reader() const { return durable_ ? &durable_->reader() : nullptr; }

 private:
  // Before the memory store, whose epoch and numbering it gives.
  std::shared_ptr<DurableEvents> durable_;
  std::shared_ptr<EventStore> store_;
};
