// SPDX-License-Identifier: Apache-2.0
#pragma once
// The durable side of the event records (-events FILE): the file's writer thread, the control
// thread's reader, and per outstation the records whose CONFIRM has not gone out, which the
// measurement handler matches resends against.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "records/event_db.h"
#include "records/event_writer.h"
#include "records/unconfirmed_records.h"

// Touched by the DNP3 worker (received fragments, CONFIRM outcomes) and the writer (failed commits).
struct OutstationResends {
  std::mutex lock;
  UnconfirmedRecords records;
  // Links gone down: a CONFIRM that did not go out on an earlier link was handled at its drop.
  uint64_t links_down = 0;
};

// The state file the records' oids come from: oids from `next_oid` on it has not given out.
struct EventOidSource {
  std::string path;
  int64_t next_oid = INT64_MAX;  // by default every oid counts as given out
};

class DurableEvents {
 public:
  // Opens the file (see EventDb::open_writer; throws EventDbError), reads each run's newest seq
  // and unconfirmed records, and starts the writer. A file with records under oids `oids` has not
  // given out belongs with another state file: refused (EventDbError) before anything is written.
  DurableEvents(const std::string& path, uint64_t new_epoch_ms, WriterOptions options, const EventOidSource& oids = {},
                DbSync sync = DbSync::NORMAL);

  uint64_t epoch() const { return epoch_; }
  // The newest seq stored for `oid` at start (0 for none).
  uint64_t last_seq(int64_t oid) const;
  // The resend state of `oid`, made on first use; records it left unconfirmed at start are in it.
  std::shared_ptr<OutstationResends> resends(int64_t oid);
  // Deletes the records of every outstation not in `oids` (deleted while the file did not follow);
  // how many outstations that was.
  size_t keep_only(const std::set<int64_t>& oids);
  // Deletes the records of `oid`.
  void remove(int64_t oid);

  EventWriter& writer() { return *writer_; }
  // The control thread's connection.
  EventDb& reader() { return *reader_; }

 private:
  uint64_t epoch_ = 0;
  std::map<int64_t, DbRun> runs_at_start_;  // less the runs deleted since
  mutable std::mutex lock_;
  std::map<int64_t, std::shared_ptr<OutstationResends>> resends_;
  std::unique_ptr<EventWriter> writer_;
  std::unique_ptr<EventDb> reader_;
};
