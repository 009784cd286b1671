// SPDX-License-Identifier: Apache-2.0
// The outstation's object encoding, response layout and database file, without the network.
#include <gtest/gtest.h>

#include <variant>

#include "database_file.h"
#include "hex.h"
#include "outstation/encode.h"
#include "outstation/fragment_writer.h"
#include "outstation/request.h"

namespace {

using namespace dnp3::outstation;
using test_support::to_hex;

// One row of the two encoding tables: the point's state going in and the expected object as hex
// text. The comparison is between strings, so bytes must be written as to_hex prints them, in
// upper case with single spaces. The value is a double for every kind, which lets bits, counters
// and floats share one table.
struct EncodeCase {
  PointKind kind;
  uint8_t variation;
  double value;
  uint8_t flags;
  const char* bytes;
};

// Binary state sits above the flags: value 1 with flags 0x01 gives 0x81, and double-bit value 3
// gives 0xC0 + 0x01 = 0xC1. Counter 70000 is 0x11170, so two bytes keep 0x1170. Analog 40000
// becomes 32767 (FF 7F) and its flags go from 0x01 to 0x21.
TEST(OutstationEncode, StaticObjects) {
  // Layouts as in the captures (T0 = 2020-01-01 = E8 66 5E 6F 01 00 in 48 bits).
  const EncodeCase cases[] = {
      {PointKind::BINARY, 2, 1, 0x01, "81"},
      {PointKind::BINARY, 2, 0, 0x02, "02"},
      {PointKind::DOUBLE_BIT, 2, 3, 0x01, "C1"},
      {PointKind::COUNTER, 1, 1004, 0x01, "01 EC 03 00 00"},
      {PointKind::COUNTER, 2, 70000, 0x01, "01 70 11"},  // 16-bit counters keep the low bits
      {PointKind::COUNTER, 5, 1006, 0x01, "EE 03 00 00"},
      {PointKind::COUNTER, 6, 7, 0x01, "07 00"},
      {PointKind::FROZEN_COUNTER, 5, 2007, 0x01, "01 D7 07 00 00 00 E8 66 5E 6F 01"},
      {PointKind::FROZEN_COUNTER, 10, 2, 0x01, "02 00"},
      {PointKind::ANALOG, 1, 107.5, 0x01, "01 6B 00 00 00"},  // truncated toward zero
      {PointKind::ANALOG, 1, -3.75, 0x01, "01 FD FF FF FF"},
      {PointKind::ANALOG, 2, 40000, 0x01, "21 FF 7F"},  // clamped, OVERRANGE
      {PointKind::ANALOG, 3, -1, 0x01, "FF FF FF FF"},
      {PointKind::ANALOG, 4, 5, 0x01, "05 00"},
      {PointKind::ANALOG, 5, 103.5, 0x01, "01 00 00 CF 42"},
      {PointKind::ANALOG, 6, 1.25, 0x01, "01 00 00 00 00 00 00 F4 3F"},
      {PointKind::BINARY_OUTPUT, 2, 1, 0x01, "81"},
      {PointKind::ANALOG_OUTPUT, 1, 40, 0x01, "01 28 00 00 00"},
      {PointKind::ANALOG_OUTPUT, 2, -7, 0x01, "01 F9 FF"},
      {PointKind::ANALOG_OUTPUT, 3, 60, 0x01, "01 00 00 70 42"},
      {PointKind::ANALOG_OUTPUT, 4, 1.25, 0x01, "01 00 00 00 00 00 00 F4 3F"},
  };
  for (const auto& c : cases) {
    Point p;
    p.value = c.value;
    p.flags = c.flags;
    // Set for every row, though only frozen counter variation 5 writes it; the other expected
    // strings prove that the time is left out.
    p.time = 1577836800000ULL;
    Bytes out;
    ASSERT_TRUE(encode_static(c.kind, c.variation, p, out)) << kind_name(c.kind) << " v" << int(c.variation);
    EXPECT_EQ(to_hex(out), c.bytes) << kind_name(c.kind) << " v" << int(c.variation);
  }
  // Kept out of the table because EncodeCase has no interval or units. The time is T0 + 9000 ms,
  // which turns E800 into 0B28 with a carry, then come the interval 100 in four bytes and the
  // units.
  Point ti;
  ti.time = 1577836809000ULL;
  ti.interval = 100;
  ti.units = 2;
  Bytes out;
  ASSERT_TRUE(encode_static(PointKind::TIME_AND_INTERVAL, 4, ti, out));
  EXPECT_EQ(to_hex(out), "28 0B 67 5E 6F 01 64 00 00 00 02");
  // A kind and variation without a static object layout must return false; ti is reused here
  // because only that pair decides the outcome.
  EXPECT_FALSE(encode_static(PointKind::BINARY, 1, ti, out));  // packed: written bit by bit
  EXPECT_FALSE(encode_static(PointKind::ANALOG, 7, ti, out));
}

// The event time is T0 + 60000 ms, written low byte first as 60 D2 67 5E 6F 01. Variations without
// a time must end before it, as in the analog output row where -3.75 truncates to -3, FD FF FF FF.
TEST(OutstationEncode, EventObjects) {
  const EncodeCase cases[] = {
      {PointKind::BINARY, 1, 0, 0x02, "02"},
      {PointKind::BINARY, 2, 1, 0x01, "81 60 D2 67 5E 6F 01"},
      {PointKind::DOUBLE_BIT, 1, 2, 0x01, "81"},
      {PointKind::COUNTER, 1, 4242, 0x01, "01 92 10 00 00"},
      {PointKind::COUNTER, 6, 55, 0x01, "01 37 00 60 D2 67 5E 6F 01"},
      {PointKind::FROZEN_COUNTER, 5, 9999, 0x01, "01 0F 27 00 00 60 D2 67 5E 6F 01"},
      {PointKind::ANALOG, 7, 42.5, 0x01, "01 00 00 2A 42 60 D2 67 5E 6F 01"},
      {PointKind::ANALOG, 4, -12, 0x01, "01 F4 FF 60 D2 67 5E 6F 01"},
      {PointKind::ANALOG, 8, 0.5, 0x01, "01 00 00 00 00 00 00 E0 3F 60 D2 67 5E 6F 01"},
      {PointKind::BINARY_OUTPUT, 2, 1, 0x02, "82 60 D2 67 5E 6F 01"},
      {PointKind::ANALOG_OUTPUT, 1, -3.75, 0x01, "01 FD FF FF FF"},
      {PointKind::ANALOG_OUTPUT, 7, 77.5, 0x01, "01 00 00 9B 42 60 D2 67 5E 6F 01"},
  };
  for (const auto& c : cases) {
    Bytes out;
    // The braces fill the event in the order value, flags, time.
    ASSERT_TRUE(encode_event(c.kind, c.variation, {c.value, c.flags, 1577836860000ULL}, out))
        << kind_name(c.kind) << " v" << int(c.variation);
    EXPECT_EQ(to_hex(out), c.bytes) << kind_name(c.kind) << " v" << int(c.variation);
  }
}

TEST(OutstationFragments, PackedBitsAndRangesAcrossByteAndIndexLimits) {
  FragmentWriter w(2048);
  // Ten one-bit points, with the odd indexes set. Bits fill from the low end, so indexes 1, 3, 5
  // and 7 make AA and index 9 makes 02 in a second byte.
  for (uint16_t i = 0; i < 10; ++i) w.add_packed(1, 1, i, 1, i % 2);
  // Two bits per point: the values 0, 1, 2, 3 pack to 0 + 4 + 32 + 192 = E4, and the fifth point
  // opens another byte.
  for (uint16_t i = 0; i < 5; ++i) w.add_packed(3, 1, i, 2, static_cast<uint8_t>(i % 4));
  const uint8_t flags[] = {0x01};
  for (uint16_t i = 254; i < 258; ++i) w.add_ranged(1, 2, i, flags);  // 0x00 up to 255, then 0x01
  auto f = w.take();
  ASSERT_EQ(f.size(), 1u);
  // Consecutive indexes share a header until the index width changes: 254 and 255 go out as FE FF,
  // while 256 and 257 need a second header with two-byte limits, 00 01 01 01.
  EXPECT_EQ(to_hex(f[0]),
            "01 01 00 00 09 AA 02 "
            "03 01 00 00 04 E4 00 "
            "01 02 00 FE FF 01 01 "
            "01 02 01 00 01 01 01 01 01");
}

TEST(OutstationFragments, SplitsAtTheCapacityAndRepeatsTheCommonTime) {
  // The capacity is chosen so that the first fragment fills to its last byte, which makes an
  // off-by-one in the size check show up.
  FragmentWriter w(25);
  const uint8_t obj[] = {1, 2, 3, 4};
  for (uint16_t i = 0; i < 6; ++i) w.add_ranged(30, 3, i, obj);  // 5 + 5 * 4 = 25 bytes in the first
  // The index counts from 0, so 1 means that the sixth object opened the second fragment.
  EXPECT_EQ(w.fragment_index(), 1u);
  w.add_relative(2, 3, 7, 1000, 0x81);  // CTO (10) + header (5) + 5 do not fit after 9 bytes
  // The offset is 1010 - 1000 = 10, sent as 0A 00. The object brings the fragment to 10 + 5 + 5 +
  // 5 = 25 bytes, and the count in the header already written must grow to 2.
  w.add_relative(2, 3, 8, 1010, 0x01);  // same fragment, same CTO
  EXPECT_EQ(w.fragment_index(), 2u);
  w.add_relative(2, 3, 9, 995, 0x01);  // earlier than the CTO: a new CTO, in a new fragment
  // Taking the fragments includes the one still being filled, hence four here.
  auto f = w.take();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(to_hex(f[0]), "1E 03 00 00 04 01 02 03 04 01 02 03 04 01 02 03 04 01 02 03 04 01 02 03 04");
  EXPECT_EQ(to_hex(f[1]), "1E 03 00 05 05 01 02 03 04");
  EXPECT_EQ(to_hex(f[2]), "33 01 07 01 E8 03 00 00 00 00 02 03 28 02 00 07 00 81 00 00 08 00 01 0A 00");
  EXPECT_EQ(to_hex(f[3]), "33 01 07 01 E3 03 00 00 00 00 02 03 28 01 00 09 00 01 00 00");
}

TEST(OutstationRequests, FaultsStopParsingAtTheHeader) {
  // good_headers is the number of headers accepted before the fault, so a fault in the second
  // header still leaves 1.
  const struct {
    const char* apdu;
    RequestFault fault;
    size_t good_headers;
  } cases[] = {
      {"C0 01 3C 02 06 3C 01 06", RequestFault::NONE, 2},
      {"C0 01 1E 00 01 05 00 02 00", RequestFault::BAD_RANGE, 0},
      {"C0 01 3C 02 06 1E 00 07 00", RequestFault::BAD_QUALIFIER, 1},  // count 0
      {"C0 01 3C 02 06 1E 00 42", RequestFault::BAD_QUALIFIER, 1},
      {"C0 05 0C 01 28 01 00 03 00 03 01 64", RequestFault::TRUNCATED, 0},
      {"C0 05 0C 09 28 01 00 03 00 03", RequestFault::UNKNOWN_OBJECT, 0},
      {"C0 02 50 01 00 07 07", RequestFault::TRUNCATED, 0},
      {"C0 01 3C", RequestFault::TRUNCATED, 0},
      {"C0 01 1E 01 17 02 03 05 3C 01 06", RequestFault::NONE, 2},  // a READ's index list is stepped over
      {"C0 05 29 02 39 01 00 00 00 70 11 01 00 05 00", RequestFault::TRUNCATED, 0},  // 4-byte index, object short
  };
  for (const auto& c : cases) {
    Bytes apdu;
    // Each byte is two hex digits: the inner increment skips the second digit and the loop's own
    // skips the first. Digits must therefore come in pairs with spaces only between bytes.
    for (const char* p = c.apdu; *p; ++p) {
      if (*p == ' ') continue;
      apdu.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
      ++p;
    }
    auto r = parse_request(apdu);
    // A malformed object header still yields a result, with the reason in fault; an empty result
    // is for a fragment too short to hold a function code, as in the one-byte case at the end.
    ASSERT_TRUE(r) << c.apdu;
    EXPECT_EQ(r->fault, c.fault) << c.apdu;
    EXPECT_EQ(r->headers.size(), c.good_headers) << c.apdu;
  }
  EXPECT_FALSE(parse_request(Bytes{0xC0}));
}

TEST(SimDatabaseFile, ReadsEntriesInIndexOrder) {
  auto parsed = sim::parse_database(R"({"points": 2,
      "ai": [{"count": 2, "value": 1.5, "static": 5, "event": 7, "class": 2}, {"values": [7, 8], "flags": 3}],
      "bo": [{"answer": "LOCAL", "delay_ms": 250}]})");
  // The message is streamed only when the assertion fails, which matters because std::get would
  // throw if the variant held the database.
  ASSERT_TRUE(std::holds_alternative<Database>(parsed)) << std::get<std::string>(parsed);
  const auto& db = std::get<Database>(parsed);
  const auto& ai = db.of(PointKind::ANALOG);
  // Entries take indexes one after another: count 2 gives 0 and 1, then the two values give 2 and
  // 3.
  ASSERT_EQ(ai.size(), 4u);
  EXPECT_EQ(ai[1].value, 1.5);
  EXPECT_EQ(ai[1].static_variation, 5);
  EXPECT_EQ(ai[1].event_class, 2);
  EXPECT_EQ(ai[3].value, 8);
  EXPECT_EQ(ai[3].flags, 3);
  EXPECT_EQ(ai[3].static_variation, 1);  // defaults: g30v1 / g32v1, class 1
  EXPECT_EQ(ai[3].event_class, 1);
  ASSERT_EQ(db.of(PointKind::BINARY_OUTPUT).size(), 1u);
  // The status name LOCAL is stored as its numeric code, 7.
  EXPECT_EQ(db.of(PointKind::BINARY_OUTPUT)[0].command_status, 7);
  EXPECT_EQ(db.of(PointKind::BINARY_OUTPUT)[0].answer_delay_ms, 250u);
  EXPECT_EQ(db.of(PointKind::COUNTER).size(), 2u);  // from "points"
}

// Each input breaks one rule. The messages are matched by a part that names the member or the
// entry, such as ai[0].static. Variation 7 is refused there although the test above accepts it as
// an analog event variation.
TEST(SimDatabaseFile, RejectsWhatItCannotServe) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {"[1]", "must be a JSON object"},
      {"{\"ai\": [", "JSON error at offset"},
      {"{\"xx\": []}", "unknown member \"xx\""},
      {"{\"ai\": [{\"static\": 7}]}", "ai[0].static: variation 7"},
      {"{\"bi\": [{\"event\": 9}]}", "bi[0].event: variation 9"},
      {"{\"ai\": [{\"class\": 4}]}", "ai[0].class"},
      {"{\"ai\": [{\"value\": \"x\"}]}", "ai[0].value"},
      {"{\"bo\": [{\"answer\": \"NOPE\"}]}", "bo[0].answer"},
      {"{\"ai\": [{\"count\": 2, \"values\": [1]}]}", "count and the number of values differ"},
      {"{\"ai\": [{\"colour\": 1}]}", "unknown member \"colour\""},
      {"{\"ai\": [{\"count\": 70000}]}", "ai[0].count"},
  };
  for (const auto& c : cases) {
    auto parsed = sim::parse_database(c.json);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.json;
    EXPECT_NE(std::get<std::string>(parsed).find(c.message), std::string::npos)
        << c.json << " -> " << std::get<std::string>(parsed);
  }
}

}  // namespace
