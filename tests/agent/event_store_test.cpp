// SPDX-License-Identifier: Apache-2.0
// The event records store without a network: order and numbering, the overflow marker, the budget
// across outstations, and what a reader is told of records let go.
#include <gtest/gtest.h>

#include <vector>

#include "records/event_store.h"

namespace {

// A time of 0 stands for an event without a time and gives quality NONE; any other time is marked
// as synchronized, so the two fields cannot contradict each other.
dnp3::EventRecord analog(uint16_t index, double value, uint64_t time = 0) {
  dnp3::EventRecord r;
  r.kind = dnp3::PointKind::ANALOG;
  r.index = index;
  r.value = value;
  r.time = time;
  r.timeQuality = time ? dnp3::EventTimeQuality::SYNCHRONIZED : dnp3::EventTimeQuality::NONE;
  return r;
}

// All batches are solicited and received at time 1000, which leaves the records and the overflow
// flag as the only things a test varies.
void append(EventStore& store, int64_t oid, const std::vector<dnp3::EventRecord>& records, bool overflow = false) {
  store.append(oid, dnp3::EventBatch{records, false, overflow}, 1000);
}

std::vector<double> values(const EventSlice& slice) {
  std::vector<double> out;
  for (const auto& r : slice.records) out.push_back(r.value);
  return out;
}

TEST(EventStore, KeepsEveryEventObjectInArrivalOrder) {
  EventStore store(1 << 20, 42);
  store.open(1);
  // Three events of one point in one fragment stay three records.
  append(store, 1, {analog(0, 1.5, 5000), analog(0, 2.5, 5001), analog(0, 3.5)});
  append(store, 1, {analog(7, 4.5)});
  // The arguments are the outstation, the seq to read after and the most records to return. Seqs
  // start at 1, so 0 reads from the beginning.
  const EventSlice all = store.read(1, 0, 100);
  ASSERT_TRUE(all.known);
  EXPECT_EQ(all.first_seq, 1u);
  EXPECT_EQ(all.last_seq, 4u);
  EXPECT_EQ(values(all), (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
  EXPECT_EQ(all.records[0].time, 5000u);
  EXPECT_EQ(all.records[2].time, 0u);
  EXPECT_EQ(all.records[2].quality, dnp3::EventTimeQuality::NONE);
  EXPECT_EQ(all.records[3].index, 7);
  EXPECT_EQ(all.records[0].received, 1000u);

  // Reading after 2 with room for one record gives seq 3 alone; the limit cuts off the newer end.
  const EventSlice after_two = store.read(1, 2, 1);
  EXPECT_EQ(after_two.first_seq, 3u);
  EXPECT_EQ(values(after_two), (std::vector<double>{3.5}));
  // Reading after the newest seq, or far beyond it, gives no records and is not an error.
  EXPECT_TRUE(store.read(1, 4, 10).records.empty());
  EXPECT_TRUE(store.read(1, 99, 10).records.empty());
}

TEST(EventStore, OverflowMarkerTakesItsPlaceBeforeTheFragmentsEvents) {
  EventStore store(1 << 20, 42);
  store.open(1);
  append(store, 1, {analog(0, 1)});
  append(store, 1, {analog(0, 2)}, /*overflow=*/true);
  // A fragment can report an overflow and carry no events; its marker is stored all the same. The
  // four records are event, marker, event, marker.
  append(store, 1, {}, /*overflow=*/true);
  const EventSlice all = store.read(1, 0, 10);
  ASSERT_EQ(all.records.size(), 4u);
  EXPECT_EQ(all.records[1].kind, StoredEvent::Kind::LOST);
  EXPECT_EQ(all.records[2].value, 2);
  EXPECT_EQ(all.records[3].kind, StoredEvent::Kind::LOST);
}

TEST(EventStore, RunsThatAreNotOpenTakeNothing) {
  EventStore store(1 << 20, 42);
  // Records that arrive before the run is opened are not kept for later, and they do not open it
  // either.
  append(store, 5, {analog(0, 1)});
  EXPECT_FALSE(store.read(5, 0, 10).known);
  store.open(5);
  append(store, 5, {analog(0, 1)});
  // Closing gives up the stored record too: the run is unknown again, the later append is ignored
  // and nothing is retained.
  store.close(5);
  append(store, 5, {analog(0, 2)});
  EXPECT_FALSE(store.read(5, 0, 10).known);
  EXPECT_EQ(store.retained(), 0u);
}

TEST(EventStore, BudgetDropsTheOldestOfTheLargestRunAndCountsThem) {
  // Room for 512 records: over it, the largest run gives up records from its oldest end.
  EventStore store(512 * sizeof(StoredEvent), 42);
  store.open(1);
  store.open(2);
  std::vector<dnp3::EventRecord> many;
  many.reserve(500);
  // The value is i and the seq is i + 1, so once n records have been dropped the oldest one left
  // has seq n + 1 and value n. The checks below rest on this.
  for (int i = 0; i < 500; ++i) many.push_back(analog(0, i));
  append(store, 1, many);
  append(store, 2, {analog(0, -1), analog(0, -2)});
  EXPECT_EQ(store.retained(), 502u);
  // 502 + 20 = 522 records are 10 over the budget, so at least 10 must go. They come from run 1
  // with its 500 records, although it was run 2 that grew.
  append(store, 2, std::vector<dnp3::EventRecord>(20, analog(1, 9)));
  EXPECT_LE(store.retained(), 512u);
  // Outstation 2 held the fewest: all of its records stay.
  EXPECT_EQ(store.read(2, 0, 100).records.size(), 22u);
  const EventSlice one = store.read(1, 0, 1000);
  EXPECT_GT(one.dropped, 0u);
  EXPECT_EQ(one.first_seq, one.dropped + 1);
  EXPECT_EQ(one.records.front().value, static_cast<double>(one.dropped));
  EXPECT_EQ(one.last_seq, 500u);
  // The store's total equals the loss of run 1, which means that no other run gave anything up.
  EXPECT_EQ(store.dropped_total(), one.dropped);
  // A reader past the dropped ones is told of none.
  EXPECT_EQ(store.read(1, one.dropped, 10).dropped, 0u);
  // The count is relative to the reader: one that stopped a single record short of the dropped
  // range has missed exactly one.
  EXPECT_EQ(store.read(1, one.dropped - 1, 10).dropped, 1u);
}

TEST(EventStore, ChangesAreReportedOncePerBatchOfAppends) {
  EventStore store(1 << 20, 42);
  int calls = 0;
  store.set_on_change([&] { ++calls; });
  store.open(1);
  store.open(2);
  append(store, 1, {analog(0, 1)});
  append(store, 1, {analog(0, 2)});
  append(store, 2, {analog(0, 3)});
  // Further appends do not call again until the changes have been taken, so the callback is a
  // signal to come and fetch them and not a count of appends.
  EXPECT_EQ(calls, 1);
  EventStore::Changes changes = store.take_changes();
  // Outstation 1 grew twice and is listed once.
  EXPECT_EQ(changes.grown, (std::vector<int64_t>{1, 2}));
  // Taking the changes armed the callback again, so this close is signalled, and it is reported
  // under closed and not under grown.
  store.close(2);
  EXPECT_EQ(calls, 2);
  changes = store.take_changes();
  EXPECT_TRUE(changes.grown.empty());
  EXPECT_EQ(changes.closed, (std::vector<int64_t>{2}));
}

}  // namespace
