// SPDX-License-Identifier: Apache-2.0
// The durable event records without a network: the file's lock and checks (a refused file keeps
// every byte), numbering and epoch across reopening, CONFIRMs released only after the commit,
// resends recognised, deletes, retention by age and by size, and the file as the sqlite3 shell
// sees it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "records/durable_events.h"
#include "records/event_records.h"
#include "temp_file.h"

namespace {

using namespace std::chrono_literals;

using test_support::slurp;
using test_support::TempDir;

StoredEvent analog(uint16_t index, double value, uint64_t received = 1000) {
  StoredEvent e;
  e.kind = StoredEvent::Kind::AI;
  e.index = index;
  e.value = value;
  e.flags = 1;
  e.received = received;
  return e;
}

dnp3::EventRecord wire_analog(uint16_t index, double value) {
  dnp3::EventRecord r;
  r.kind = dnp3::PointKind::ANALOG;
  r.index = index;
  r.value = value;
  r.flags = 1;
  r.time = 1'700'000'000'000 + static_cast<uint64_t>(value);
  r.timeQuality = dnp3::EventTimeQuality::SYNCHRONIZED;
  return r;
}

std::string shell(const std::string& file, const std::string& command) {
  const std::string line = "sqlite3 -readonly '" + file + "' '" + command + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

void store(EventDb& db, int64_t oid, uint64_t first_seq, const std::vector<StoredEvent>& records) {
  ASSERT_EQ(db.begin(), "");
  uint64_t seq = first_seq;
  for (const auto& r : records) ASSERT_EQ(db.insert(oid, seq++, r), "");
  ASSERT_EQ(db.set_last_seq(oid, seq - 1), "");
  ASSERT_EQ(db.commit(), "");
}

std::vector<uint64_t> seqs(const std::vector<SeqEvent>& records) {
  std::vector<uint64_t> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(r.seq);
  return out;
}

// A CONFIRM hold as the stack hands it: records whether and when it was released.
struct FakeHold : dnp3::IConfirmHold {
  std::atomic<bool> released = false;
  std::function<void(bool)> done;
  std::function<void()> on_release;
  void Release(std::function<void(bool)> d) override {
    if (on_release) on_release();
    done = std::move(d);
    released = true;
  }
};

// Records stamped in 1970 are kept too.
WriterOptions keep_all() {
  WriterOptions options;
  options.keep = std::chrono::hours(24 * 365 * 100);
  return options;
}

// The lines the writer says, collected from its thread.
struct Said {
  std::mutex lock;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> hook() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(lock);
      lines.push_back(line);
    };
  }
  bool any_with(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

RecordsOptions with_file(const std::string& file, WriterOptions writer = keep_all()) {
  RecordsOptions options;
  options.memory_bytes = 1 << 20;
  options.file = file;
  options.writer = std::move(writer);
  return options;
}

struct EventDbTest : ::testing::Test {
  TempDir dir{"event_db"};
  std::string file = dir / "events.db";
};

}  // namespace

TEST_F(EventDbTest, ANewFileHasTheSchemaIsLockedAndKeepsItsEpochAndSeqs) {
  {
    auto db = EventDb::open_writer(file, 111);
    EXPECT_EQ(db->epoch(), 111u);
    try {
      EventDb::open_writer(file, 222);
      FAIL() << "a second writer opened the file";
    } catch (const EventDbError& e) {
      EXPECT_EQ(std::string(e.what()), "events file " + file + ": another agent holds its lock " + file + ".lock");
    }
    store(*db, 1, 1, {analog(0, 1), analog(0, 2), analog(1, 3)});
    store(*db, 2, 1, {analog(5, 9)});
    // Retention may take every record: the numbering still goes on after the newest.
    std::string fault;
    ASSERT_EQ(db->begin(), "");
    EXPECT_EQ(db->prune_received_before(2000, 100, fault), 4u);
    ASSERT_EQ(db->commit(), "");
    store(*db, 2, 2, {analog(5, 10, 5000)});
  }
  EXPECT_EQ(shell(file, "PRAGMA journal_mode"), "wal\n");
  EXPECT_EQ(shell(file, "SELECT oid, seq, kind, idx, value FROM events"), "2|2|5|5|10.0\n");
  EXPECT_NE(shell(file, ".schema events").find("PRIMARY KEY(oid, seq)"), std::string::npos);

  auto db = EventDb::open_writer(file, 333);
  EXPECT_EQ(db->epoch(), 111u);
  const auto runs = db->runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs.at(1).last_seq, 3u);
  EXPECT_EQ(runs.at(2).last_seq, 2u);
}

TEST_F(EventDbTest, AFileThatIsNotAWholeEventsDatabaseIsRefusedAndKeepsEveryByte) {
  // A whole one to damage.
  { store(*EventDb::open_writer(file, 1), 1, 1, std::vector<StoredEvent>(2000, analog(0, 1))); }
  std::string whole = slurp(file);
  ASSERT_GT(whole.size(), 16384u);
  std::string torn = whole;
  for (size_t i = 8192; i < 12288; ++i) torn[i] = static_cast<char>(i * 7);

  const TempDir other("event_db_other");
  const std::string foreign = other / "foreign.db";
  std::system(("sqlite3 '" + foreign + "' 'CREATE TABLE t(x); INSERT INTO t VALUES (1)' 2>&1").c_str());

  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;
  };
  const Case cases[] = {
      {"text", "{\"next_oid\": 1}\n", "not an SQLite database"},
      {"torn pages", torn, "damaged"},
      {"another schema", slurp(foreign), "another schema"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + ".db");
    std::ofstream(path, std::ios::binary) << c.bytes;
    ASSERT_EQ(slurp(path), c.bytes);
    try {
      EventDb::open_writer(path, 5);
      ADD_FAILURE() << "opened";
    } catch (const EventDbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
    EXPECT_EQ(slurp(path), c.bytes);
  }
}

TEST(UnconfirmedRecords, ResendsAreMatchedInOrderUntilTheFirstThatDiffers) {
  const std::vector<SeqEvent> left = {{4, analog(0, 1)}, {5, analog(0, 2)}, {6, analog(1, 3)}};
  struct Case {
    const char* name;
    std::vector<StoredEvent> received;
    size_t matched;
    uint64_t last_seq;
    size_t still_unconfirmed;
  };
  const Case cases[] = {
      {"all of them again", {analog(0, 1), analog(0, 2), analog(1, 3)}, 3, 6, 3},
      {"all of them and new ones", {analog(0, 1), analog(0, 2), analog(1, 3), analog(0, 4)}, 3, 6, 3},
      {"the first two, then a new one", {analog(0, 1), analog(0, 2), analog(1, 9), analog(0, 1)}, 2, 5, 2},
      {"a new one first", {analog(0, 7), analog(0, 1)}, 0, 0, 0},
      {"another flag",
       {[] {
         auto e = analog(0, 1);
         e.flags = 3;
         return e;
       }()},
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnconfirmedRecords records;
    records.restore(left);
    const auto match = records.match(c.received);
    EXPECT_EQ(match.count, c.matched);
    EXPECT_EQ(match.last_seq, c.last_seq);
    EXPECT_EQ(records.size(), c.still_unconfirmed);
    EXPECT_FALSE(records.matching());
    // Once matching ended, the same records again are new.
    EXPECT_EQ(records.match(c.received).count, 0u);
  }

  // A resend split over two fragments, then a CONFIRM that did not go out: matched again.
  UnconfirmedRecords records;
  records.restore(left);
  EXPECT_EQ(records.match(std::vector{analog(0, 1)}).count, 1u);
  EXPECT_EQ(records.match(std::vector{analog(0, 2)}).count, 1u);
  records.confirmed_through(5);
  records.add(7, std::vector{analog(2, 8)});
  records.not_confirmed();
  EXPECT_EQ(records.match(std::vector{analog(1, 3), analog(2, 8), analog(2, 9)}).last_seq, 7u);
}

TEST_F(EventDbTest, TheConfirmGoesOutOnlyOnceTheRecordsAreCommittedAndResendsAreNotStoredTwice) {
  std::vector<dnp3::EventRecord> wire = {wire_analog(0, 1), wire_analog(0, 2), wire_analog(3, 3)};
  std::shared_ptr<FakeHold> hold = std::make_shared<FakeHold>();
  {
    EventRecords records(with_file(file), 7);
    auto sink = records.open(1);
    ASSERT_TRUE(sink->holds_confirms());
    size_t stored_at_release = 0;
    hold->on_release = [&] { stored_at_release = records.file_reader()->read(1, 0, 100, 100).size(); };
    sink->take(dnp3::EventBatch{wire, false, false}, hold);
    records.flush();
    ASSERT_TRUE(hold->released);
    EXPECT_EQ(stored_at_release, 3u);
    // The CONFIRM did not go out (the connection dropped); the agent stops before the resend.
    std::exchange(hold->done, nullptr)(false);
  }
  // The next run numbers after the file's records and recognises the resend of all three.
  {
    EventRecords records(with_file(file), 8);
    EXPECT_EQ(records.epoch(), 7u);
    auto sink = records.open(1);
    EXPECT_EQ(records.last_seq(1), 3u);
    wire.push_back(wire_analog(3, 4));
    hold = std::make_shared<FakeHold>();
    sink->take(dnp3::EventBatch{wire, false, false}, hold);
    records.flush();
    ASSERT_TRUE(hold->released);
    hold->done(true);
    const EventSlice slice = records.memory().read(1, 0, 100);
    EXPECT_EQ(slice.first_seq, 4u);
    ASSERT_EQ(slice.records.size(), 1u);
    EXPECT_EQ(slice.records[0].value, 4);
    EXPECT_EQ(seqs(records.file_reader()->read(1, 0, 100, 100)), (std::vector<uint64_t>{1, 2, 3, 4}));
    records.flush();  // the CONFIRM's mark rides with the next commit, or alone
  }
  EXPECT_EQ(shell(file, "SELECT oid, last_seq, confirmed_seq FROM runs"), "1|4|4\n");
}

TEST_F(EventDbTest, AFailedCommitKeepsTheConfirmAndADeleteTakesTheRecords) {
  Said said;
  WriterOptions options = keep_all();
  options.report = said.hook();
  auto durable = std::make_shared<DurableEvents>(file, 7, options);
  const auto hold = std::make_shared<FakeHold>();
  bool given_up = false;
  durable->writer().enqueue({1, 1, {analog(0, 1), analog(0, 2)}, nullptr, {}, {}});
  durable->writer().enqueue({2, 1, {analog(0, 5)}, nullptr, {}, {}});
  durable->writer().flush();
  // Seq 2 again: the commit fails as a full disk would make it.
  durable->writer().enqueue({1, 2, {analog(0, 3)}, hold, [](bool) {}, [&] { given_up = true; }});
  durable->writer().flush();
  EXPECT_FALSE(hold->released);
  EXPECT_TRUE(given_up);
  // Once, or twice when the writer took the fragment before flush() asked (it then waits out the
  // pause after the failure and tries again).
  EXPECT_GE(durable->writer().stats().failed_commits, 1u);
  EXPECT_TRUE(said.any_with("Error: events file " + file));

  durable->remove(1);
  durable->writer().flush();
  EXPECT_TRUE(durable->reader().read(1, 0, 100, 100).empty());
  EXPECT_EQ(seqs(durable->reader().read(2, 0, 100, 100)), (std::vector<uint64_t>{1}));
  durable.reset();
  EXPECT_EQ(shell(file, "SELECT oid, last_seq FROM runs"), "2|1\n");
}

// A commit that keeps failing is tried again after a pause, not in a loop, and the writer still
// stops; CONFIRM marks reach the file within a second though nothing else is written; a fragment
// of a deleted outstation queued after its deletion is let go.
TEST_F(EventDbTest, TheWriterPausesAfterAFailureStopsAndLetsGoOfWhatTrailsADelete) {
  Said said;
  WriterOptions options = keep_all();
  options.report = said.hook();
  auto durable = std::make_shared<DurableEvents>(file, 7, options);
  durable->writer().enqueue({2, 1, {analog(0, 5)}, nullptr, {}, {}});
  durable->writer().flush();
  const auto started = std::chrono::steady_clock::now();
  durable->writer().confirmed(2, 1);
  uint64_t confirmed = 0;
  while (confirmed == 0 && std::chrono::steady_clock::now() - started < 5s) {
    std::this_thread::sleep_for(50ms);
    confirmed = durable->reader().runs()[2].confirmed_seq;
  }
  EXPECT_EQ(confirmed, 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

  durable->remove(3);
  durable->writer().flush();
  durable->writer().enqueue({3, 1, {analog(0, 1)}, nullptr, {}, {}});
  durable->writer().flush();
  EXPECT_TRUE(durable->reader().read(3, 0, 100, 100).empty());
  EXPECT_FALSE(durable->reader().runs().contains(3));

  // Seq 1 of outstation 2 again fails every commit; a delete and a CONFIRM mark wait with it.
  durable->writer().enqueue({2, 1, {analog(0, 6)}, nullptr, {}, {}});
  durable->remove(4);
  durable->writer().confirmed(2, 1);
  durable->writer().flush();
  const uint64_t failed = durable->writer().stats().failed_commits;
  EXPECT_GE(failed, 1u);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(durable->writer().stats().failed_commits, failed) << "the failed commit was tried again at once";
  const auto stopping = std::chrono::steady_clock::now();
  durable.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
}

TEST_F(EventDbTest, RetentionTakesTheOldestByAgeAndBySize) {
  std::atomic<uint64_t> now = 100'000;
  WriterOptions options;
  options.keep = std::chrono::milliseconds(10'000);
  options.max_bytes = 256 << 10;
  options.now_ms = [&] { return now.load(); };
  auto durable = std::make_shared<DurableEvents>(file, 7, options);
  // Memory keeps nothing the file let go by age.
  EventStore memory(1 << 20, 7);
  memory.open(1, 0);
  memory.append(1, std::vector{analog(0, 1, 80'000), analog(0, 2, 99'000)});
  durable->writer().on_age_pruned([&](uint64_t before) { memory.drop_received_before(before); });
  // Outstation 1 is older than the age kept; 2's first records are too.
  durable->writer().enqueue({1, 1, {analog(0, 1, 80'000), analog(0, 2, 85'000)}, nullptr, {}, {}});
  durable->writer().enqueue({2, 1, {analog(0, 1, 89'000), analog(0, 2, 95'000)}, nullptr, {}, {}});
  durable->writer().flush();
  EXPECT_TRUE(durable->reader().read(1, 0, 100, 100).empty());
  EXPECT_EQ(seqs(durable->reader().read(2, 0, 100, 100)), (std::vector<uint64_t>{2}));
  const EventSlice kept = memory.read(1, 0, 10);
  EXPECT_EQ(kept.first_seq, 2u);
  EXPECT_EQ(kept.dropped, 1u);
  EXPECT_EQ(kept.records.size(), 1u);
  durable->writer().on_age_pruned(nullptr);

  // Past the size, the oldest across both outstations go, interleaved by received time.
  std::vector<StoredEvent> many;
  for (uint64_t i = 0; i < 20'000; ++i) many.push_back(analog(1, static_cast<double>(i), 96'000 + i / 10));
  durable->writer().enqueue({1, 3, many, nullptr, {}, {}});
  durable->writer().enqueue({2, 3, many, nullptr, {}, {}});
  durable->writer().flush();
  durable->writer().flush();
  EXPECT_LE(durable->reader().used_bytes(), options.max_bytes);
  const auto one = durable->reader().read(1, 0, 1u << 30, 1);
  const auto two = durable->reader().read(2, 0, 1u << 30, 1);
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_GT(one[0].seq, 3u);
  EXPECT_LE(one[0].event.received > two[0].event.received ? one[0].event.received - two[0].event.received
                                                          : two[0].event.received - one[0].event.received,
            1u);
  EXPECT_GT(durable->writer().stats().pruned, 2u);
}

TEST_F(EventDbTest, ReadersGetFromTheFileWhatMemoryNoLongerHoldsWithRetentionCountedAsLost) {
  WriterOptions options;
  options.keep = std::chrono::milliseconds(10'000);
  options.now_ms = [] { return uint64_t{100'000}; };
  {
    DurableEvents earlier_run(file, 7, keep_all());
    std::vector<StoredEvent> earlier;
    for (int i = 1; i <= 10; ++i) earlier.push_back(analog(0, i, i <= 4 ? 1000 : 95'000));
    earlier_run.writer().enqueue({1, 1, earlier, nullptr, {}, {}});
  }
  // This run's memory holds 11..13 only; retention by age takes 1..4 at its start.
  EventRecords records(with_file(file, options));
  records.open(1);
  records.memory().append(1, std::vector{analog(0, 11, 99'000), analog(0, 12, 99'000), analog(0, 13, 99'000)});
  records.flush();

  const EventSlice all = records.read(1, 0, 100);
  EXPECT_EQ(all.first_seq, 5u);
  EXPECT_EQ(all.dropped, 4u);
  EXPECT_EQ(all.last_seq, 13u);
  std::vector<double> values;
  for (const auto& r : all.records) values.push_back(r.value);
  EXPECT_EQ(values, (std::vector<double>{5, 6, 7, 8, 9, 10, 11, 12, 13}));

  const EventSlice page = records.read(1, 6, 3);
  EXPECT_EQ(page.first_seq, 7u);
  EXPECT_EQ(page.dropped, 0u);
  EXPECT_EQ(page.records.size(), 3u);
  EXPECT_EQ(records.read(1, 12, 10).records.size(), 1u);
  // Closed, the run and the file's records are gone; a later open numbers afresh.
  records.close(1);
  records.flush();
  EXPECT_FALSE(records.read(1, 0, 10).known);
  EXPECT_TRUE(records.file_reader()->read(1, 0, 100, 100).empty());
}

TEST_F(EventDbTest, ResendsOnANewLinkAreRecognisedEvenBeforeTheOldConfirmIsReleased) {
  WriterOptions slow = keep_all();
  slow.commit_delay = std::chrono::milliseconds(200);
  EventRecords records(with_file(file, slow), 7);
  const auto sink = records.open(1);
  std::vector<dnp3::EventRecord> wire = {wire_analog(0, 1), wire_analog(0, 2)};
  const auto first = std::make_shared<FakeHold>();
  sink->take(dnp3::EventBatch{wire, false, false}, first);
  // The link drops while the commit is still on its way; the outstation sends the two again, in
  // two fragments, and a new one.
  sink->confirms_lost();
  const auto second = std::make_shared<FakeHold>();
  sink->take(dnp3::EventBatch{std::span(wire).first(1), false, false}, second);
  records.flush();
  std::exchange(first->done, nullptr)(false);  // what the stack answers a release after the drop
  wire.push_back(wire_analog(0, 3));
  const auto third = std::make_shared<FakeHold>();
  sink->take(dnp3::EventBatch{std::span(wire).subspan(1), false, false}, third);
  records.flush();
  EXPECT_TRUE(second->released && third->released);
  std::vector<double> values;
  for (const auto& r : records.read(1, 0, 10).records) values.push_back(r.value);
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(seqs(records.file_reader()->read(1, 0, 100, 100)), (std::vector<uint64_t>{1, 2, 3}));
}
