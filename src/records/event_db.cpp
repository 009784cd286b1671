// SPDX-License-Identifier: Apache-2.0
#include "records/event_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

namespace {

// Stores event records, run positions and the file's epoch in SQLite, one connection per object. A
// writer opens in a fixed order: lock, look at the header, read-only checks, WAL, tables, epoch; a
// reader opens the same file without the lock. Statements come from a per-connection cache that
// resets and unbinds them before reuse. A write whose step fails hands back a fault text, empty on
// success, while a statement that cannot be prepared throws. The write calls open no transaction
// themselves, so a group that must land together goes between begin() and commit().
constexpr int64_t SCHEMA_VERSION = 1;

// The schema as SQLite keeps it (sqlite_schema.sql holds each statement's text as written): an
// existing file must hold exactly these. The index on received time serves retention.
constexpr std::array<const char*, 4> SCHEMA = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID",
    "CREATE TABLE runs(oid INTEGER PRIMARY KEY, last_seq INTEGER NOT NULL, confirmed_seq INTEGER NOT NULL)",
    "CREATE TABLE events(oid INTEGER NOT NULL, seq INTEGER NOT NULL, kind INTEGER NOT NULL, idx INTEGER NOT NULL, "
    "value REAL NOT NULL, flags INTEGER NOT NULL, time INTEGER NOT NULL, quality INTEGER NOT NULL, "
    "unsolicited INTEGER NOT NULL, received INTEGER NOT NULL, PRIMARY KEY(oid, seq)) WITHOUT ROWID",
    "CREATE INDEX events_by_received ON events(received)",
};

constexpr const char* SQLITE_MAGIC = "SQLite format 3";  // with its NUL: the file's first 16 bytes

// event_from_row() reads these by position, with seq in column 0 left to its caller. A change of
// order here must be made there too.
constexpr const char* SELECT_COLUMNS = "seq, kind, idx, value, flags, time, quality, unsolicited, received";

std::string errno_text() { return std::strerror(errno); }

// Whether the file exists with something in it, and then whether it starts as SQLite files do.
struct FileLook {
  bool present = false;
  bool sqlite = false;
};

// Runs before SQLite opens the path, so a missing or empty file can still be told from an existing
// one. An empty file counts as missing and gets its tables; one of 5 bytes gives {true, false} and
// is refused.
FileLook look_at(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  char head[16] = {};
  in.read(head, sizeof head);
  const auto got = in.gcount();
  if (got == 0) return {};
  return {true, got == 16 && std::memcmp(head, SQLITE_MAGIC, 16) == 0};
}

// Returns a descriptor that holds the lock until it is closed; the caller owns it. The lock is on
// the open file, not on its existence, so a lock file left by a killed process blocks nobody.
int take_lock(const std::string& path) {
  const auto fail = [&](const std::string& fault) { throw EventDbError("events file " + path + ": " + fault); };
  const std::string lock_path = path + ".lock";
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, and with it the
  // lock.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot open its lock " + lock_path + ": " + errno_text());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close(), which may overwrite it.
    const bool held = errno == EWOULDBLOCK;
    const std::string why = held ? "another agent holds its lock " + lock_path : "cannot lock it: " + errno_text();
    ::close(fd);
    fail(why);
  }
  return fd;
}

StoredEvent event_from_row(sqlite3_stmt* s) {
  StoredEvent e;
  e.kind = static_cast<StoredEvent::Kind>(sqlite3_column_int(s, 1));
  e.index = static_cast<uint16_t>(sqlite3_column_int(s, 2));
  e.value = sqlite3_column_double(s, 3);
  e.flags = static_cast<uint8_t>(sqlite3_column_int(s, 4));
  e.time = static_cast<uint64_t>(sqlite3_column_int64(s, 5));
  e.quality = static_cast<dnp3::EventTimeQuality>(sqlite3_column_int(s, 6));
  e.unsolicited = sqlite3_column_int(s, 7) != 0;
  e.received = static_cast<uint64_t>(sqlite3_column_int64(s, 8));
  return e;
}

// SQLite integers are signed. A value above INT64_MAX is stored as a negative number and comes
// back whole through the cast on reading, but SQL comparisons and max() would order it below 0.
int64_t as_int(uint64_t v) { return static_cast<int64_t>(v); }

}  // namespace

// Takes ownership of the connection and the lock descriptor; a reader passes -1 for the latter.
EventDb::EventDb(std::string path, sqlite3* db, int lock_fd) : path_(std::move(path)), db_(db), lock_fd_(lock_fd) {}

// The order matters: sqlite3_close() refuses while statements are unfinalized, and the lock goes
// last so that no other writer gets in while this connection is still closing.
EventDb::~EventDb() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  if (db_) sqlite3_close(db_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// SQLite keeps the message of the latest call on the connection, so this has to be called before
// another statement runs.
std::string EventDb::fault(const char* what) const { return std::string(what) + ": " + sqlite3_errmsg(db_); }

// Hands out the cached statement ready to bind. Asking again for the same SQL while its rows are
// still being read would restart it, so finish one use before the next. A failed prepare leaves a
// null entry, and the next call tries afresh.
sqlite3_stmt* EventDb::prepare(const char* sql) {
  auto& statement = statements_[sql];
  if (!statement && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
    statement = nullptr;
    throw EventDbError("events file " + path_ + ": " + fault("cannot prepare a statement"));
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return statement;
}

std::string EventDb::run_step(sqlite3_stmt* statement, const char* what) {
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? std::string() : fault(what);
}

// Gives 0 when there is no row and also when the step fails, so callers cannot tell those from a
// stored 0.
uint64_t EventDb::single_value(const char* sql) {
  sqlite3_stmt* s = prepare(sql);
  const uint64_t v = sqlite3_step(s) == SQLITE_ROW ? static_cast<uint64_t>(sqlite3_column_int64(s, 0)) : 0;
  sqlite3_reset(s);
  return v;
}

std::unique_ptr<EventDb> EventDb::open_writer(const std::string& path, uint64_t new_epoch_ms, DbSync sync) {
  const auto fail = [&](const std::string& fault) { throw EventDbError("events file " + path + ": " + fault); };
  const int lock_fd = take_lock(path);
  std::unique_ptr<EventDb> db;
  try {
    const FileLook look = look_at(path);
    if (look.present && !look.sqlite) fail("not an SQLite database; it is left as it is");
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle gets its owner before the result is checked: SQLite usually hands one out even
    // when opening fails, and it must be closed and can supply the error text. From here the lock
    // descriptor belongs to `db` as well.
    db.reset(new EventDb(path, handle, lock_fd));
    if (rc != SQLITE_OK) fail(db->fault("cannot open it"));
    sqlite3_busy_timeout(handle, 5000);
    // A refused file must stay as it was: no checkpoint of its WAL when the connection closes.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (look.present) {
      // Only reads until the file is known to be ours and whole.
      sqlite3_stmt* check = db->prepare("PRAGMA quick_check");
      std::string verdict;
      const int step = sqlite3_step(check);
      // The text belongs to the statement and is gone after its reset, hence the copy into
      // `verdict`. A sound file answers with the single row "ok"; otherwise the first problem is
      // enough for the message.
      if (step == SQLITE_ROW) verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
      else verdict = db->fault("cannot check it");
      sqlite3_reset(check);
      if (verdict != "ok") fail("damaged (" + verdict + "); it is left as it is");
      // Rows without SQL text are SQLite's internal indexes. Rowid order is the order of creation,
      // which is the order of SCHEMA.
      sqlite3_stmt* schema = db->prepare("SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY rowid");
      std::vector<std::string> found;
      while (sqlite3_step(schema) == SQLITE_ROW)
        found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(schema, 0)));
      sqlite3_reset(schema);
      // The comparison is by exact text, so even a changed space in SCHEMA makes existing files
      // fail here.
      const bool same = found.size() == SCHEMA.size() && std::equal(found.begin(), found.end(), SCHEMA.begin());
      if (!same) fail("not an events database of this agent (another schema); it is left as it is");
      // Comes after the schema comparison, which proves that `meta` exists; on a foreign file this
      // prepare would throw a less telling error.
      sqlite3_stmt* version = db->prepare("SELECT value FROM meta WHERE key = 'schema'");
      const bool current = sqlite3_step(version) == SQLITE_ROW && sqlite3_column_int64(version, 0) == SCHEMA_VERSION;
      sqlite3_reset(version);
      if (!current) fail("an events database of another version; it is left as it is");
    }
    // The file is accepted, so closing may checkpoint the WAL again. Any further check that
    // refuses a file belongs above this line.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    sqlite3_stmt* wal = db->prepare("PRAGMA journal_mode=WAL");
    const bool in_wal = sqlite3_step(wal) == SQLITE_ROW &&
                        std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(wal, 0))) == "wal";
    sqlite3_reset(wal);
    if (!in_wal) fail(db->fault("cannot switch it to WAL"));
    // This setting belongs to the connection and is not kept in the file, so it is made at each
    // open.
    const char* sync_pragma = sync == DbSync::FULL ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    if (auto f = db->run_step(db->prepare(sync_pragma), "cannot set synchronous"); !f.empty()) fail(f);
    // The tables and both meta rows go in as one transaction, so a failure among them leaves none
    // of them behind.
    if (!look.present) {
      if (auto f = db->begin(); !f.empty()) fail(f);
      for (const char* statement : SCHEMA) {
        // Prepared one at a time, just before running: the index cannot be prepared until the
        // events table exists.
        if (auto f = db->run_step(db->prepare(statement), "cannot create its tables"); !f.empty()) fail(f);
      }
      sqlite3_stmt* meta = db->prepare("INSERT INTO meta(key, value) VALUES (?, ?)");
      for (const auto& [key, value] : {std::pair<const char*, int64_t>{"schema", SCHEMA_VERSION},
                                       std::pair<const char*, int64_t>{"epoch", as_int(new_epoch_ms)}}) {
        // SQLITE_STATIC makes no copy of the key, which is fine for string literals. The reset in
        // run_step() is what allows binding the second row.
        sqlite3_bind_text(meta, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_int64(meta, 2, value);
        if (auto f = db->run_step(meta, "cannot create its tables"); !f.empty()) fail(f);
      }
      if (auto f = db->commit(); !f.empty()) fail(f);
    }
    // Read back from the file, so an existing file keeps the epoch it was created with and
    // `new_epoch_ms` is ignored.
    db->epoch_ = db->single_value("SELECT value FROM meta WHERE key = 'epoch'");
  } catch (...) {
    // Once `db` is set its destructor closes the descriptor; closing it here too would be a double
    // close.
    if (!db) ::close(lock_fd);
    throw;
  }
  return db;
}

// Opens read-only without the create flag, so the file must already exist with its tables, as it
// does after open_writer().
std::unique_ptr<EventDb> EventDb::open_reader(const std::string& path) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<EventDb> db(new EventDb(path, handle, -1));
  if (rc != SQLITE_OK) throw EventDbError("events file " + path + ": " + db->fault("cannot open it to read"));
  sqlite3_busy_timeout(handle, 5000);
  db->epoch_ = db->single_value("SELECT value FROM meta WHERE key = 'epoch'");
  return db;
}

std::map<int64_t, DbRun> EventDb::runs() {
  std::map<int64_t, DbRun> found;
  sqlite3_stmt* s = prepare("SELECT oid, last_seq, confirmed_seq FROM runs");
  while (sqlite3_step(s) == SQLITE_ROW) {
    found[sqlite3_column_int64(s, 0)] = {static_cast<uint64_t>(sqlite3_column_int64(s, 1)),
                                         static_cast<uint64_t>(sqlite3_column_int64(s, 2))};
  }
  sqlite3_reset(s);
  return found;
}

std::string EventDb::begin() { return run_step(prepare("BEGIN"), "cannot begin a transaction"); }

std::string EventDb::commit() { return run_step(prepare("COMMIT"), "cannot commit"); }

// Some SQLite errors end the transaction by themselves. Autocommit being on shows that none is
// open, and a ROLLBACK would then fail.
void EventDb::rollback() {
  if (!sqlite3_get_autocommit(db_)) run_step(prepare("ROLLBACK"), "cannot roll back");
}

std::string EventDb::insert(int64_t oid, uint64_t seq, const StoredEvent& e) {
  sqlite3_stmt* s = prepare(
      "INSERT INTO events(oid, seq, kind, idx, value, flags, time, quality, unsolicited, received) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_bind_int64(s, 1, oid);
  sqlite3_bind_int64(s, 2, as_int(seq));
  sqlite3_bind_int(s, 3, static_cast<int>(e.kind));
  sqlite3_bind_int(s, 4, e.index);
  sqlite3_bind_double(s, 5, e.value);
  sqlite3_bind_int(s, 6, e.flags);
  sqlite3_bind_int64(s, 7, as_int(e.time));
  sqlite3_bind_int(s, 8, static_cast<int>(e.quality));
  sqlite3_bind_int(s, 9, e.unsolicited ? 1 : 0);
  sqlite3_bind_int64(s, 10, as_int(e.received));
  return run_step(s, "cannot store a record");
}

// Creates the run with nothing confirmed, or raises its newest seq. With 40 stored, a call with 35
// leaves 40, and the confirmed seq is untouched on either path.
std::string EventDb::set_last_seq(int64_t oid, uint64_t seq) {
  sqlite3_stmt* s = prepare(
      "INSERT INTO runs(oid, last_seq, confirmed_seq) VALUES (?, ?, 0) "
      "ON CONFLICT(oid) DO UPDATE SET last_seq = max(last_seq, excluded.last_seq)");
  sqlite3_bind_int64(s, 1, oid);
  sqlite3_bind_int64(s, 2, as_int(seq));
  return run_step(s, "cannot store a run");
}

// Moves forward only, as the newest seq does. Without a row for `oid` the update matches nothing
// and still counts as success, so set_last_seq() has to have made the run first.
std::string EventDb::set_confirmed(int64_t oid, uint64_t seq) {
  sqlite3_stmt* s = prepare("UPDATE runs SET confirmed_seq = max(confirmed_seq, ?) WHERE oid = ?");
  sqlite3_bind_int64(s, 1, as_int(seq));
  sqlite3_bind_int64(s, 2, oid);
  return run_step(s, "cannot mark records confirmed");
}

// Two statements, so it needs the caller's transaction to be one step. Deleting an `oid` that has
// no rows succeeds.
std::string EventDb::remove_run(int64_t oid) {
  sqlite3_stmt* events = prepare("DELETE FROM events WHERE oid = ?");
  sqlite3_bind_int64(events, 1, oid);
  if (auto f = run_step(events, "cannot delete records"); !f.empty()) return f;
  sqlite3_stmt* run = prepare("DELETE FROM runs WHERE oid = ?");
  sqlite3_bind_int64(run, 1, oid);
  return run_step(run, "cannot delete records");
}

// The subquery picks the keys because a plain DELETE takes no LIMIT in a default SQLite build. The
// runs row stays, which lets numbering go on after its records are gone.
uint64_t EventDb::prune_received_before(uint64_t received_ms, uint64_t limit, std::string& fault_text) {
  sqlite3_stmt* s = prepare(
      "DELETE FROM events WHERE (oid, seq) IN "
      "(SELECT oid, seq FROM events WHERE received < ? ORDER BY received LIMIT ?)");
  sqlite3_bind_int64(s, 1, as_int(received_ms));
  sqlite3_bind_int64(s, 2, as_int(limit));
  fault_text = run_step(s, "cannot prune records");
  // After a failed statement the change counter may still hold an earlier one's count, so a fault
  // reports 0.
  return fault_text.empty() ? static_cast<uint64_t>(sqlite3_changes64(db_)) : 0;
}

uint64_t EventDb::prune_oldest(uint64_t count, std::string& fault_text) {
  sqlite3_stmt* s =
      prepare("DELETE FROM events WHERE (oid, seq) IN (SELECT oid, seq FROM events ORDER BY received LIMIT ?)");
  sqlite3_bind_int64(s, 1, as_int(count));
  fault_text = run_step(s, "cannot prune records");
  return fault_text.empty() ? static_cast<uint64_t>(sqlite3_changes64(db_)) : 0;
}

// With 1000 pages of 4096 bytes, 200 of them free, this gives 800 * 4096 = 3276800. The counts
// come from separate reads, and min() keeps the unsigned difference from wrapping.
uint64_t EventDb::used_bytes() {
  const uint64_t pages = single_value("PRAGMA page_count");
  const uint64_t free_pages = single_value("PRAGMA freelist_count");
  return (pages - std::min(pages, free_pages)) * single_value("PRAGMA page_size");
}

uint64_t EventDb::record_count() { return single_value("SELECT count(*) FROM events"); }

// Both bounds are exclusive: after 10, before 14 and limit 2 give 11 and 12. `before` must not
// exceed INT64_MAX, or it turns negative and matches nothing.
std::vector<SeqEvent> EventDb::read(int64_t oid, uint64_t after, uint64_t before, size_t limit) {
  // Static because the statement cache is keyed by address: a string built per call would miss its
  // entry or hit a stale one.
  static const std::string sql = std::string("SELECT ") + SELECT_COLUMNS +
                                 " FROM events WHERE oid = ? AND seq > ? AND seq < ? ORDER BY seq LIMIT ?";
  sqlite3_stmt* s = prepare(sql.c_str());
  sqlite3_bind_int64(s, 1, oid);
  sqlite3_bind_int64(s, 2, as_int(after));
  sqlite3_bind_int64(s, 3, as_int(before));
  sqlite3_bind_int64(s, 4, static_cast<int64_t>(limit));
  std::vector<SeqEvent> found;
  while (sqlite3_step(s) == SQLITE_ROW) {
    found.push_back({static_cast<uint64_t>(sqlite3_column_int64(s, 0)), event_from_row(s)});
  }
  sqlite3_reset(s);
  return found;
}
