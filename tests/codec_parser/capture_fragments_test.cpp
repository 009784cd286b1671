// SPDX-License-Identifier: Apache-2.0
// Every captured response with objects decodes to the values the captures state.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/response_parser.h"
#include "capture_fragments.h"
#include "hex.h"
#include "recording_handler.h"

using namespace dnp3;
using namespace dnp3::app;
using test_support::hex;
using test_support::RecordingHandler;

// Decodes the object bytes of each entry in CAPTURE_FRAGMENTS with parse_and_deliver and compares
// what a RecordingHandler rendered with the text stored beside the capture. Each fragment gets a
// fresh handler, so calls from one response cannot leak into the next. The first test covers
// values and the Start/End bracket over the whole table, while the second checks the per-header
// information of entry 0 alone.
TEST(CaptureFragments, EveryResponseDecodesToTheCapturedValues) {
  for (const auto& f : CAPTURE_FRAGMENTS) {
    SCOPED_TRACE(f.name);
    const auto bytes = hex(f.objects_hex);
    RecordingHandler h;
    const auto error = parse_and_deliver(bytes, h);
    ASSERT_FALSE(error) << error->to_string();
    EXPECT_EQ(h.rendered, f.expected);
    if (h.rendered.empty()) {
      EXPECT_TRUE(h.calls.empty());  // command echoes, delay measurement: nothing to deliver
    } else {
      EXPECT_EQ(h.calls.front(), "Start");
      EXPECT_EQ(h.calls.back(), "End");
      // Checking only the first and last call would let a second Start in the middle go unnoticed,
      // so the count is checked too.
      EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "Start"), 1);
    }
  }
}

// The startup integrity poll of main.pcap, exchange 5: the header information of each header.
TEST(CaptureFragments, IntegrityResponseHeaderInfo) {
  const auto bytes = hex(CAPTURE_FRAGMENTS[0].objects_hex);
  // The entry is picked by position, so this name check stops the test if the table is reordered.
  ASSERT_STREQ(CAPTURE_FRAGMENTS[0].name, "main.pcap exchange 5");
  RecordingHandler h;
  ASSERT_FALSE(parse_and_deliver(bytes, h));
  // An ASSERT, because the loop below indexes infos up to 12.
  ASSERT_EQ(h.infos.size(), 13u);
  struct Expect {
    // Group in the high byte, variation in the low byte: 0x1E05 is group 30, variation 5.
    uint16_t gv;
    TimestampMode ts;
    bool flags_valid;
  };
  const Expect expected[] = {
      {0x0102, TimestampMode::INVALID, true},       {0x0101, TimestampMode::INVALID, false},
      {0x0302, TimestampMode::INVALID, true},       {0x1401, TimestampMode::INVALID, true},
      {0x1405, TimestampMode::INVALID, false},      {0x1501, TimestampMode::INVALID, true},
      {0x1505, TimestampMode::SYNCHRONIZED, true},  {0x1E05, TimestampMode::INVALID, true},
      {0x1E01, TimestampMode::INVALID, true},       {0x0A02, TimestampMode::INVALID, true},
      {0x2801, TimestampMode::INVALID, true},       {0x2803, TimestampMode::INVALID, true},
      {0x3204, TimestampMode::SYNCHRONIZED, false},
  };
  for (uint32_t i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<uint16_t>(h.infos[i].gv), expected[i].gv);
    EXPECT_EQ(h.infos[i].qualifier, QualifierCode::UINT8_START_STOP);
    EXPECT_EQ(h.infos[i].tsmode, expected[i].ts);
    EXPECT_EQ(h.infos[i].flagsValid, expected[i].flags_valid);
    EXPECT_FALSE(h.infos[i].isEventVariation);
    EXPECT_EQ(h.infos[i].headerIndex, i);
  }
}
