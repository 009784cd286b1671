// SPDX-License-Identifier: Apache-2.0
// The object library beyond the common forms: every qualifier and field width, older counter
// variations, objects of a defined size that no handler type carries (skipped, reported, and the
// rest of the fragment delivered), and every truncation of a few fragments.
#include <gtest/gtest.h>

#include "app/response_parser.h"
#include "hex.h"
#include "recording_handler.h"

using namespace dnp3;
using namespace dnp3::app;
using test_support::hex;
using test_support::RecordingHandler;

namespace {

struct SkipRecorder final : SkippedObjects {
  std::string text;
  void skipped(uint8_t group, uint8_t variation) override {
    text += "skip g" + std::to_string(group) + "v" + std::to_string(variation) + "\n";
  }
};

// What a fragment yields, in one text: the values delivered, the headers skipped, or the error.
std::string outcome(const std::string& objects) {
  RecordingHandler h;
  SkipRecorder skips;
  const auto error = parse_and_deliver(hex(objects), h, &skips);
  if (error) return (h.calls.empty() ? "" : "DELIVERED ") + error->to_string();
  return h.rendered + skips.text;
}

// A header after the one under test shows the walk stayed aligned.
constexpr const char* THEN = " 1E 04 00 00 00 05 00";
constexpr const char* THEN_TEXT = "g30v4 q=00: 0=5/01\n";

struct Row {
  std::string objects;
  std::string expected;
};

TEST(ObjectLibrary, QualifiersAndWidths) {
  const Row rows[] = {
      // ranges: 8-, 16- and 32-bit start/stop, on static and event objects
      {"1E 01 02 03 00 00 00 04 00 00 00 01 2A 00 00 00 81 D6 FF FF FF", "0 g30v1 q=02: 3=42/01 4=-42/81\n"},
      {"20 01 00 03 03 01 2A 00 00 00", "0 g32v1 q=00: 3=42/01\n"},
      {"02 02 01 00 01 00 01 81 00 80 6E 87 74 01", "0 g2v2 q=01: 256=1/81@1600000000000\n"},
      {"01 01 02 08 00 00 00 09 00 00 00 02", "0 g1v1 q=02: 8=0/01 9=1/81\n"},
      // counts: 8-, 16- and 32-bit
      {"32 01 09 01 00 00 00 00 80 6E 87 74 01", "0 g50v1 q=09: @1600000000000\n"},
      {"32 01 08 01 00 00 80 6E 87 74 01", "0 g50v1 q=08: @1600000000000\n"},
      // index prefixes of 1, 2 and 4 bytes after counts of 1, 2 and 4 bytes, on static and event objects
      {"02 01 18 01 00 05 81", "0 g2v1 q=18: 5=1/81\n"},
      {"02 01 19 01 00 00 00 FF 01", "0 g2v1 q=19: 255=0/01\n"},
      {"1E 01 27 01 05 01 01 2A 00 00 00", "0 g30v1 q=27: 261=42/01\n"},
      {"14 01 28 01 00 02 00 01 07 00 00 00", "0 g20v1 q=28: 2=7/01\n"},
      {"0A 02 29 01 00 00 00 03 00 81", "0 g10v2 q=29: 3=1/81\n"},
      {"1E 01 37 01 05 00 00 00 01 2A 00 00 00", "0 g30v1 q=37: 5=42/01\n"},
      {"1E 02 38 01 00 06 00 00 00 01 2A 00", "0 g30v2 q=38: 6=42/01\n"},
      {"1E 01 39 01 00 00 00 FF FF 00 00 01 2A 00 00 00", "0 g30v1 q=39: 65535=42/01\n"},
      {"6E 02 27 01 04 00 68 69", "0 g110v0 q=27: 4='hi'\n"},
      // indexes a handler cannot receive (beyond 16 bits) skip the header, not the fragment
      {std::string("1E 01 39 01 00 00 00 00 00 01 00 01 2A 00 00 00") + THEN,
       std::string("1 ") + THEN_TEXT + "skip g30v1\n"},
      {std::string("01 02 02 FF FF 00 00 00 00 01 00 01 81") + THEN, std::string("1 ") + THEN_TEXT + "skip g1v2\n"},
      // older counter variations are counters
      {"14 04 00 00 00 21 05 00", "0 g20v4 q=00: 0=5/21\n"},
      {"14 08 00 00 00 05 00", "0 g20v8 q=00: 0=5/01\n"},
      {"15 07 00 01 01 01 05 00 00 00 00 80 6E 87 74 01", "0 g21v7 q=00: 1=5/01@1600000000000\n"},
      {"15 0C 00 01 01 FF FF", "0 g21v12 q=00: 1=65535/01\n"},
      {"16 07 28 01 00 02 00 01 06 00 00 00 00 80 6E 87 74 01", "0 g22v7 q=28: 2=6/01@1600000000000\n"},
      {"17 04 17 01 02 01 06 00", "0 g23v4 q=17: 2=6/01\n"},
      // objects of a defined size no handler type carries: skipped whole, the rest delivered
      {std::string("1F 01 00 00 01 01 2A 00 00 00 01 2B 00 00 00") + THEN,
       std::string("1 ") + THEN_TEXT + "skip g31v1\n"},
      {std::string("1F 08 28 01 00 00 00 01 00 00 00 00 00 00 F0 3F") + THEN,
       std::string("1 ") + THEN_TEXT + "skip g31v8\n"},
      {std::string("21 03 28 01 00 07 00 01 2A 00 00 00 00 80 6E 87 74 01") + THEN,
       std::string("1 ") + THEN_TEXT + "skip g33v3\n"},
      {std::string("22 03 00 00 00 00 00 80 3F") + THEN, std::string("1 ") + THEN_TEXT + "skip g34v3\n"},
      {std::string("65 03 00 00 00 11 22 33 44 55 66 77 88") + THEN, std::string("1 ") + THEN_TEXT + "skip g101v3\n"},
      {std::string("66 01 01 00 00 02 00 07 08 09") + THEN, std::string("1 ") + THEN_TEXT + "skip g102v1\n"},
      {std::string("32 02 07 01 00 80 6E 87 74 01 10 27 00 00") + THEN, std::string("1 ") + THEN_TEXT + "skip g50v2\n"},
      {std::string("70 03 17 01 01 41 42 43") + THEN, std::string("1 ") + THEN_TEXT + "skip g112v3\n"},
      {std::string("46 05 5B 01 03 00 AA BB CC") + THEN, std::string("1 ") + THEN_TEXT + "skip g70v5\n"},
      {std::string("51 01 00 00 00 01 1E 01") + THEN, std::string("1 ") + THEN_TEXT + "skip g81v1\n"},
      // only what cannot be parsed drops the fragment
      {"1E 01 02 00 00 00 00 FF FF FF FF", "OBJECTS_TRUNCATED in header 0 (g30v1 q=0x02) at offset 0"},
      {"02 01 39 FF FF FF FF", "OBJECTS_TRUNCATED in header 0 (g2v1 q=0x39) at offset 0"},
      {"01 02 00 00 00 81  02 01 19 01 00 00", "RANGE_TRUNCATED in header 1 (g2v1 q=0x19) at offset 6"},
      {"01 02 00 00 00 81  1F 09 00 00 00 00", "UNKNOWN_OBJECT in header 1 (g31v9 q=0x00) at offset 6"},
      {"00 FE 00 00 00 01 02", "UNKNOWN_OBJECT in header 0 (g0v254 q=0x00) at offset 0"},
      {"01 02 00 00 00 81  1E 01 17 00", "COUNT_ZERO in header 1 (g30v1 q=0x17) at offset 6"},
      {"01 02 00 00 00 81  1E 01 09 01 00 00 00", "QUALIFIER_NOT_ALLOWED in header 1 (g30v1 q=0x09) at offset 6"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.objects);
    EXPECT_EQ(outcome(row.objects), row.expected);
  }
}

// Every cut of a fragment either ends on a header boundary (and parses) or fails on the header it
// cuts through, naming that header's offset, and delivers nothing.
TEST(ObjectLibrary, EveryTruncationFailsAtTheCutHeader) {
  const char* fragments[] = {
      "33 01 07 01 00 80 6E 87 74 01  02 03 17 02 05 81 0A 00 06 01 0B 00  1E 01 39 01 00 00 00 FF FF 00 00 01 2A 00 "
      "00 00",
      "1F 03 00 00 00 01 2A 00 00 00 00 80 6E 87 74 01  01 01 02 08 00 00 00 10 00 00 00 FF 01  78 01 5B 01 02 00 AA "
      "BB",
      "14 03 28 02 00 01 00 01 05 00 00 00 02 00 01 06 00 00 00  6E 03 00 00 01 41 42 43 44 45 46",
  };
  for (const char* text : fragments) {
    const auto whole = hex(text);
    std::vector<size_t> boundaries;
    {
      ObjectHeaderReader reader(whole);
      while (!reader.done()) {
        auto h = reader.next();
        ASSERT_TRUE(h) << h.error().to_string();
        boundaries.push_back(h->offset);
      }
      boundaries.push_back(whole.size());
    }
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(std::string(text) + " cut at " + std::to_string(cut));
      const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      RecordingHandler h;
      const auto error = parse_and_deliver(bytes, h);
      const bool on_boundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
      if (on_boundary) {
        EXPECT_FALSE(error) << error->to_string();
        continue;
      }
      ASSERT_TRUE(error);
      EXPECT_EQ(error->offset, *(std::upper_bound(boundaries.begin(), boundaries.end(), cut) - 1));
      EXPECT_TRUE(h.calls.empty());
    }
  }
}

}  // namespace
