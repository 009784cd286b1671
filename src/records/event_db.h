// SPDX-License-Identifier: Apache-2.0
#pragma once
// The durable event records (-events FILE): an SQLite database in WAL mode with, per outstation,
// its records by seq and its run (the newest seq ever stored, so that numbering goes on after
// retention or a restart, and the seq through which the outstation's confirms went out), and the
// epoch the file was created with. Every statement is prepared once; nothing is built from input.
//
// One connection per thread: the writer's (which holds FILE.lock, an exclusive lock, for as long
// as it is open) and the control thread's reader beside it.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/event_store.h"

struct sqlite3;
struct sqlite3_stmt;

// A file that cannot be locked, opened, checked or set up: the agent does not start. The text
// names the file and the fault.
struct EventDbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One record with its place.
struct SeqEvent {
  uint64_t seq = 0;
  StoredEvent event;
};

// What the file holds of one outstation's run.
struct DbRun {
  uint64_t last_seq = 0;       // the newest seq ever stored
  uint64_t confirmed_seq = 0;  // its confirms went out for every record through this seq
};

// How far the writer's commits go to disk (PRAGMA synchronous in WAL mode).
enum class DbSync : uint8_t {
  NORMAL,  // a commit survives the process being killed; the last ones may be lost with power
  FULL,    // a commit survives a power loss too (each one waits for the disk)
};

class EventDb {
 public:
  // The writer's connection: takes FILE.lock, then checks an existing file before anything is
  // written to it (an SQLite database that passes quick_check and holds this schema), creates a
  // missing or empty one with `new_epoch_ms`, and switches it to WAL. Throws EventDbError; a file
  // refused is left as it was.
  static std::unique_ptr<EventDb> open_writer(const std::string& path, uint64_t new_epoch_ms,
                                              DbSync sync = DbSync::NORMAL);
  // A read-only connection to a file the writer has opened.
  static std::unique_ptr<EventDb> open_reader(const std::string& path);
  ~EventDb();
  EventDb(const EventDb&) = delete;
  EventDb& operator=(const EventDb&) = delete;

  const std::string& path() const { return path_; }
  uint64_t epoch() const { return epoch_; }
  std::map<int64_t, DbRun> runs();

  // Writes, between begin() and commit(); each returns the SQLite fault text when it failed.
  // Inserts raise the run's newest seq.
  std::string begin();
  std::string insert(int64_t oid, uint64_t seq, const StoredEvent& event);
  std::string set_last_seq(int64_t oid, uint64_t seq);
  std::string set_confirmed(int64_t oid, uint64_t seq);
  std::string remove_run(int64_t oid);
  // Deletes records received before `received_ms`, at most `limit` (oldest first); the count.
  uint64_t prune_received_before(uint64_t received_ms, uint64_t limit, std::string& fault);
  // Deletes the `count` oldest records by received time across all outstations; the count.
  uint64_t prune_oldest(uint64_t count, std::string& fault);
  std::string commit();
  void rollback();

  // Bytes in use by the database's pages (free pages left out).
  uint64_t used_bytes();
  uint64_t record_count();

  // Records of `oid` with after < seq < before, at most `limit`, oldest first.
  std::vector<SeqEvent> read(int64_t oid, uint64_t after, uint64_t before, size_t limit);

 private:
  EventDb(std::string path, sqlite3* db, int lock_fd);
  sqlite3_stmt* prepare(const char* sql);
  std::string fault(const char* what) const;
  std::string run_step(sqlite3_stmt* statement, const char* what);
  uint64_t single_value(const char* sql);

  std::string path_;
  sqlite3* db_ = nullptr;
  int lock_fd_ = -1;
  uint64_t epoch_ = 0;
  // Keyed by the SQL text's address: every statement is a constant of its own.
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};
