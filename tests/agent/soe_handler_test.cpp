// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>

#include "dnp3/soe.h"
#include "dnp3/visitors.h"
#include "fake_collection.h"
#include "stdout_capture.h"

using namespace dnp3;

namespace {

// Builds a header with fixed facts except for its index and the event mark. The group and
// variation are 30 and 1 for every kind, even binaries and counters, so the tests show that the
// element type of the collection picks the table and not the header.
HeaderInfo header(uint32_t header_index, bool event = false) {
  HeaderInfo info;
  info.gv = GroupVariationFromType(30, 1);
  info.qualifier = QualifierCode::UINT8_START_STOP;
  info.tsmode = TimestampMode::INVALID;
  info.isEventVariation = event;
  info.flagsValid = true;
  info.headerIndex = header_index;
  return info;
}

// The handler and the test share one set of tables, so a test reads directly what Process wrote.
// tables must be declared before handler, because members are initialized in that order and the
// handler is built from it.
struct SOEHandlerTest : ::testing::Test {
  std::shared_ptr<PointTables> tables = std::make_shared<PointTables>();
  SOEHandler handler{tables};
};

}  // namespace

TEST_F(SOEHandlerTest, FilesEveryKindIntoItsOwnTableAndNamesItsCollection) {
  StdoutCapture out;
  // In this test the item in header n has index n + 1. The loop over the log lines counts on that.
  handler.Process(header(0), FakeCollection<Indexed<Binary>>{at<Binary>(1, {true, {0x81}, {}})});
  handler.Process(header(1), FakeCollection<Indexed<DoubleBitBinary>>{
                                 at<DoubleBitBinary>(2, {DoubleBit::DETERMINED_ON, {0x01}, {}})});
  handler.Process(header(2), FakeCollection<Indexed<Counter>>{at<Counter>(3, {42, {0x01}, {}})});
  handler.Process(header(3), FakeCollection<Indexed<FrozenCounter>>{at<FrozenCounter>(4, {43, {0x01}, {}})});
  handler.Process(header(4), FakeCollection<Indexed<Analog>>{at<Analog>(5, {231.5, {0x01}, {}})});
  handler.Process(header(5),
                  FakeCollection<Indexed<BinaryOutputStatus>>{at<BinaryOutputStatus>(6, {false, {0x02}, {}})});
  handler.Process(header(6),
                  FakeCollection<Indexed<AnalogOutputStatus>>{at<AnalogOutputStatus>(7, {-2.25, {0x01}, {}})});
  // The third member, 2, shows up neither in the log line nor in the stored value, which are made
  // of the time and the 5 alone.
  handler.Process(header(7), FakeCollection<Indexed<TimeAndInterval>>{at<TimeAndInterval>(8, {{1700000000000}, 5, 2})});

  // In the same order as the headers above, so names[i] belongs to index i + 1. A new kind has to
  // be added at the same place in both.
  const std::vector<std::string> names = {"ICollectionIndexedBinary",
                                          "ICollectionIndexedDoubleBitBinary",
                                          "ICollectionIndexedCounter",
                                          "ICollectionIndexedFrozenCounter",
                                          "ICollectionIndexedAnalog",
                                          "ICollectionIndexedBinaryOutputStatus",
                                          "ICollectionIndexedAnalogOutputStatus",
                                          "ICollectionIndexedTimeAndInterval"};
  const auto logged = out.debug_messages();
  // Has to stop the test on a mismatch, since the loop and the checks after it index into logged.
  ASSERT_EQ(logged.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // rfind with position 0 can only match at the very start, which makes this a test for a
    // prefix. The value is left out because its form differs by kind.
    EXPECT_EQ(logged[i].rfind("Data_type=" + names[i] + "\tindex=" + std::to_string(i + 1) + "\tvalue=", 0), 0u)
        << logged[i];
  }
  // Flags are logged in decimal, so 0x81 becomes 129. The last kind carries no flags and logs
  // null.
  EXPECT_EQ(logged[0], "Data_type=ICollectionIndexedBinary\tindex=1\tvalue=true\tflag=129");
  EXPECT_EQ(logged[2], "Data_type=ICollectionIndexedCounter\tindex=3\tvalue=42\tflag=1");
  EXPECT_EQ(logged[4], "Data_type=ICollectionIndexedAnalog\tindex=5\tvalue=231.5\tflag=1");
  EXPECT_EQ(logged[7], "Data_type=ICollectionIndexedTimeAndInterval\tindex=8\tvalue=(1700000000000, 5)\tflag=null");

  // Each value sits in its own table only, under its index.
  EXPECT_TRUE(tables->binary.find(1) && tables->binary.size() == 1);
  EXPECT_TRUE(tables->double_bit_binary.find(2) && tables->double_bit_binary.size() == 1);
  EXPECT_TRUE(tables->counter.find(3) && tables->counter.size() == 1);
  EXPECT_TRUE(tables->frozen_counter.find(4) && tables->frozen_counter.size() == 1);
  EXPECT_TRUE(tables->analog.find(5) && tables->analog.size() == 1);
  EXPECT_TRUE(tables->binary_output_status.find(6) && tables->binary_output_status.size() == 1);
  EXPECT_TRUE(tables->analog_output_status.find(7) && tables->analog_output_status.size() == 1);
  EXPECT_TRUE(tables->time_and_interval.find(8) && tables->time_and_interval.size() == 1);

  const auto* binary = tables->binary.find(1);
  EXPECT_EQ(binary->value, true);
  EXPECT_EQ(binary->flags, 129);
  EXPECT_EQ(tables->frozen_counter.find(4)->value, 43u);
  EXPECT_EQ(tables->double_bit_binary.find(2)->value, DoubleBit::DETERMINED_ON);
  const auto* tai = tables->time_and_interval.find(8);
  EXPECT_EQ(tai->value, (TimeInterval{1700000000000, 5}));
  // Having no flags is kept apart from having flags of zero.
  EXPECT_EQ(tai->flags, std::nullopt);
}

TEST_F(SOEHandlerTest, KeepsTheHeaderFactsWithEveryRecord) {
  // Except for the group and variation, each fact is given a value that header() does not use by
  // default, so a fact that was lost or filled with a default would be noticed.
  HeaderInfo info = header(3, true);
  info.qualifier = QualifierCode::UINT16_CNT_UINT16_INDEX;
  info.tsmode = TimestampMode::SYNCHRONIZED;
  info.flagsValid = false;
  handler.Process(info, FakeCollection<Indexed<Analog>>{at<Analog>(9, {1.0, {0x01}, {}})});
  const HeaderFacts& facts = tables->analog.find(9)->header;
  EXPECT_EQ(facts.group_variation, info.gv);
  EXPECT_EQ(facts.qualifier_code, QualifierCode::UINT16_CNT_UINT16_INDEX);
  EXPECT_EQ(facts.ts_mode, TimestampMode::SYNCHRONIZED);
  EXPECT_TRUE(facts.event_variation);
  EXPECT_FALSE(facts.flags_valid);
  EXPECT_EQ(facts.header_index, 3u);
}

TEST_F(SOEHandlerTest, ARepeatedIndexKeepsItsFirstPlaceAndTakesItsLastValue) {
  StdoutCapture out;
  // Index 3 comes first and last, with 5 in between. The log has two lines and not three, so
  // repeats are merged before anything is logged: 3 keeps its place ahead of 5 but shows 2.5 and
  // flag 3 from its last item.
  handler.Process(header(0),
                  FakeCollection<Indexed<Analog>>{at<Analog>(3, {1.5, {0x01}, {}}), at<Analog>(5, {7.0, {0x01}, {}}),
                                                  at<Analog>(3, {2.5, {0x03}, {}})});
  EXPECT_EQ(out.debug_messages(),
            (std::vector<std::string>{"Data_type=ICollectionIndexedAnalog\tindex=3\tvalue=2.5\tflag=3",
                                      "Data_type=ICollectionIndexedAnalog\tindex=5\tvalue=7\tflag=1"}));
  EXPECT_EQ(tables->analog.find(3)->value, 2.5);
  EXPECT_EQ(tables->analog.find(3)->flags, 3);
}

TEST_F(SOEHandlerTest, TheLatestHeaderReplacesTheRecordWhateverItsKind) {
  // A static value, then an event of the same point in a later header: the event's record stands.
  handler.Process(header(0), FakeCollection<Indexed<Analog>>{at<Analog>(3, {1.5, {0x01}, {}})});
  // Same index, but a new value, new flags and the event mark. All must change together, since a
  // new value beside an old header would misreport where it came from.
  handler.Process(header(1, true), FakeCollection<Indexed<Analog>>{at<Analog>(3, {9.5, {0x41}, {}})});
  const auto* record = tables->analog.find(3);
  EXPECT_EQ(record->value, 9.5);
  EXPECT_EQ(record->flags, 0x41);
  EXPECT_TRUE(record->header.event_variation);
  EXPECT_EQ(record->header.header_index, 1u);
  // The second header replaced the record and did not add another for index 3.
  EXPECT_EQ(tables->analog.size(), 1u);
}

TEST_F(SOEHandlerTest, KindsWithoutATableAreNeitherStoredNorLogged) {
  StdoutCapture out;
  handler.Process(header(0), FakeCollection<Indexed<OctetString>>{at<OctetString>(1, {"abc"})});
  handler.Process(header(1), FakeCollection<Indexed<BinaryCommandEvent>>{at<BinaryCommandEvent>(1, {})});
  handler.Process(header(2), FakeCollection<Indexed<AnalogCommandEvent>>{at<AnalogCommandEvent>(1, {})});
  // This collection holds plain times without an index, so it could not be filed under one.
  handler.Process(header(3), FakeCollection<DNPTime>{DNPTime{5}});
  // Checks all output and not just the debug messages, so a line of any other form would fail too.
  EXPECT_TRUE(out.lines().empty());
  EXPECT_EQ(tables->binary.size() + tables->analog.size() + tables->binary_output_status.size() +
                tables->analog_output_status.size(),
            0u);
}

TEST_F(SOEHandlerTest, StartAndEndLog) {
  StdoutCapture out;
  handler.Start();
  handler.End();
  // The start message has 59 equals signs joined directly to its text.
  EXPECT_EQ(out.debug_messages(),
            (std::vector<std::string>{std::string(59, '=') + "In SOEHandler.Start", "In SOEHandler.End"}));
}

// Runs the same puts against a std::map, which serves as the model: the table must hold the same
// indices with the same last values, whichever way they came in.
TEST(PointTable, FindsEveryIndexWhateverTheOrderOfArrival) {
  PointTable<uint32_t> table;
  std::map<uint16_t, uint32_t> expected;
  // A fixed seed gives the same sequence in every run, so a failure can be repeated. The
  // multiplication below wraps around at 32 bits, which is well defined for unsigned numbers.
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < 3000; ++i) {
    seed = seed * 1103515245 + 12345;
    // Leaves indices from 0 to 999. With 3000 puts, at least 2000 of them hit an index that is
    // already there and so test replacing.
    const auto index = static_cast<uint16_t>((seed >> 8) % 1000);
    table.put({{}, index, uint8_t{1}, i});
    expected[index] = i;
  }
  // Ascending and descending runs too: the append fast path and the front insert.
  for (uint16_t index = 2000; index < 2100; ++index) {
    table.put({{}, index, uint8_t{1}, index});
    expected[index] = index;
  }
  // Each index is lower than the one before, so it goes between the random ones below 1000 and the
  // run stored above it. Stopping at 1900 keeps the unsigned counter from wrapping below zero.
  for (uint16_t index = 1999; index >= 1900; --index) {
    table.put({{}, index, uint8_t{1}, index});
    expected[index] = index;
  }
  ASSERT_EQ(table.size(), expected.size());
  // Tries every possible index, so one found by mistake is noticed as well as one missing. The
  // counter is 32 bits wide because a 16-bit one could never exceed UINT16_MAX and the loop would
  // not end.
  for (uint32_t index = 0; index <= UINT16_MAX; ++index) {
    const auto* record = table.find(static_cast<uint16_t>(index));
    const auto it = expected.find(static_cast<uint16_t>(index));
    // Stops the test if the two disagree. Past this point a found record means that it is valid
    // too and may be read.
    ASSERT_EQ(record != nullptr, it != expected.end()) << index;
    if (record) {
      EXPECT_EQ(record->value, it->second) << index;
    }
  }
}
