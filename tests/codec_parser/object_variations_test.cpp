// SPDX-License-Identifier: Apache-2.0
// Every object variation a response may carry, decoded from hand-made headers; index edges of each
// qualifier, packed bits, sign and zero extension, common time of occurrence.
#include <gtest/gtest.h>

#include "app/response_parser.h"
#include "hex.h"
#include "recording_handler.h"

using namespace dnp3;
using namespace dnp3::app;
using test_support::hex;
using test_support::RecordingHandler;

namespace {

// Decodes hand-written hex object headers and compares what reaches a RecordingHandler with
// expected text. The main table checks one header's rendered values, its header info and the order
// of handler calls per row. Later tests put a known analog behind objects that deliver nothing,
// and call parse_response and deliver separately to see deliver's own result. The last two feed
// several fragments to one handler, whose records pile up in order, to show what restarts with
// each fragment.
constexpr auto NO_TIME = TimestampMode::INVALID;
// Expected both when an object carries its own absolute time and when it carries an offset from a
// g51v1 common time.
constexpr auto SYNC = TimestampMode::SYNCHRONIZED;
// Expected only for the row whose common time comes from g51v2; the offsets are added in the same
// way, and only the mode differs.
constexpr auto UNSYNC = TimestampMode::UNSYNCHRONIZED;

// T = 1600000000000 ms: 00 80 6E 87 74 01
struct Case {
  // Hex bytes from the group byte on: group, variation, qualifier, range or count, then data, with
  // multi-byte numbers little-endian. In 01 02 01 FE FF FF FF 81 01 the range runs from FE FF
  // (65534) to FF FF (65535), so two flag bytes follow.
  const char* objects;
  // The header's position in the fragment, group and variation, qualifier in hex, then
  // index=value/flags with flags in hex and an optional @time in milliseconds. Command events show
  // /s and a decimal status instead: in g13v1 the byte 84 is state bit 1 and status 4.
  const char* expected;
  // Describes the header info, not whether a time is rendered: g50v1 renders a time yet expects
  // INVALID.
  TimestampMode tsmode;
  // Carrying a time does not make a variation an event: the frozen counters g21v5 and g21v6 are
  // timed and still expect false.
  bool event;
  // False where no flag byte is sent, even though flags are rendered: g20v5 shows 42/01 with the
  // online bit filled in. It is also false for g43, whose leading byte is a command status.
  bool flags_valid;
};

// Packed points are read from the low bit up: A5 is 10100101, giving 1 0 1 0 0 1 0 1 for points 0
// to 7, and 05 gives 1 0 1 for points 8 to 10. Double-bit points take two bits each, so E4 yields
// 0 1 2 3. The same 16 bits differ by type: FF FF is 65535 as a counter, while 9C FF is -100 as an
// analog. An offset of FF FF adds 65535 ms to the common time. Status 13 hex is rendered as 127.
const Case VARIATIONS[] = {
    // binary input: 11 packed points (not a multiple of 8), largest 16-bit range index, 8-bit prefix 255
    {"01 01 00 00 0A A5 05",
     "0 g1v1 q=00: 0=1/81 1=0/01 2=1/81 3=0/01 4=0/01 5=1/81 6=0/01 7=1/81 8=1/81 9=0/01 10=1/81\n", NO_TIME, false,
     false},
    {"01 02 01 FE FF FF FF 81 01", "0 g1v2 q=01: 65534=1/81 65535=0/01\n", NO_TIME, false, true},
    {"02 01 17 02 FF 81 00 01", "0 g2v1 q=17: 255=1/81 0=0/01\n", NO_TIME, true, true},
    {"02 02 28 01 00 FF FF 81 00 80 6E 87 74 01", "0 g2v2 q=28: 65535=1/81@1600000000000\n", SYNC, true, true},
    // double-bit: 2-bit packing, 5 points; largest 8-bit range index
    {"03 01 00 00 04 E4 02", "0 g3v1 q=00: 0=0/01 1=1/41 2=2/81 3=3/C1 4=2/81\n", NO_TIME, false, false},
    {"03 02 00 FF FF 41", "0 g3v2 q=00: 255=1/41\n", NO_TIME, false, true},
    {"04 01 28 01 00 03 00 81", "0 g4v1 q=28: 3=2/81\n", NO_TIME, true, true},
    {"04 02 17 01 07 C1 00 80 6E 87 74 01", "0 g4v2 q=17: 7=3/C1@1600000000000\n", SYNC, true, true},
    // binary output status
    {"0A 01 00 00 02 05", "0 g10v1 q=00: 0=1/81 1=0/01 2=1/81\n", NO_TIME, false, false},
    {"0A 02 00 00 00 81", "0 g10v2 q=00: 0=1/81\n", NO_TIME, false, true},
    {"0B 01 17 01 04 82", "0 g11v1 q=17: 4=1/82\n", NO_TIME, true, true},
    {"0B 02 28 01 00 04 00 01 00 80 6E 87 74 01", "0 g11v2 q=28: 4=0/01@1600000000000\n", SYNC, true, true},
    // binary command events: state bit and status
    {"0D 01 17 01 02 84", "0 g13v1 q=17: 2=1/s4@0\n", NO_TIME, true, true},
    {"0D 02 17 01 02 01 00 80 6E 87 74 01", "0 g13v2 q=17: 2=0/s1@1600000000000\n", SYNC, true, true},
    // counters: unsigned, 16-bit zero-extended, no-flag variations report ONLINE
    {"14 01 00 00 00 01 FF FF FF FF", "0 g20v1 q=00: 0=4294967295/01\n", NO_TIME, false, true},
    {"14 02 00 00 00 01 FF FF", "0 g20v2 q=00: 0=65535/01\n", NO_TIME, false, true},
    {"14 05 01 00 00 00 00 2A 00 00 00", "0 g20v5 q=01: 0=42/01\n", NO_TIME, false, false},
    {"14 06 00 03 03 34 12", "0 g20v6 q=00: 3=4660/01\n", NO_TIME, false, false},
    {"15 01 00 00 00 21 0A 00 00 00", "0 g21v1 q=00: 0=10/21\n", NO_TIME, false, true},
    {"15 02 00 01 01 01 0B 00", "0 g21v2 q=00: 1=11/01\n", NO_TIME, false, true},
    {"15 05 00 02 02 01 0C 00 00 00 00 80 6E 87 74 01", "0 g21v5 q=00: 2=12/01@1600000000000\n", SYNC, false, true},
    {"15 06 00 03 03 41 0D 00 00 80 6E 87 74 01", "0 g21v6 q=00: 3=13/41@1600000000000\n", SYNC, false, true},
    {"15 09 00 04 04 0E 00 00 00", "0 g21v9 q=00: 4=14/01\n", NO_TIME, false, false},
    {"15 0A 00 05 05 0F 00", "0 g21v10 q=00: 5=15/01\n", NO_TIME, false, false},
    {"16 01 28 01 00 09 00 01 10 00 00 00", "0 g22v1 q=28: 9=16/01\n", NO_TIME, true, true},
    {"16 02 17 01 09 01 11 00", "0 g22v2 q=17: 9=17/01\n", NO_TIME, true, true},
    {"16 05 17 01 09 01 12 00 00 00 00 80 6E 87 74 01", "0 g22v5 q=17: 9=18/01@1600000000000\n", SYNC, true, true},
    {"16 06 17 01 09 01 13 00 00 80 6E 87 74 01", "0 g22v6 q=17: 9=19/01@1600000000000\n", SYNC, true, true},
    {"17 01 28 01 00 09 00 01 14 00 00 00", "0 g23v1 q=28: 9=20/01\n", NO_TIME, true, true},
    {"17 02 17 01 09 01 15 00", "0 g23v2 q=17: 9=21/01\n", NO_TIME, true, true},
    {"17 05 17 01 09 01 16 00 00 00 00 80 6E 87 74 01", "0 g23v5 q=17: 9=22/01@1600000000000\n", SYNC, true, true},
    {"17 06 17 01 09 01 17 00 00 80 6E 87 74 01", "0 g23v6 q=17: 9=23/01@1600000000000\n", SYNC, true, true},
    // analogs: signed, 16-bit sign-extended, float and double
    {"1E 01 00 00 00 01 FF FF FF FF", "0 g30v1 q=00: 0=-1/01\n", NO_TIME, false, true},
    {"1E 02 00 00 00 01 00 80", "0 g30v2 q=00: 0=-32768/01\n", NO_TIME, false, true},
    {"1E 03 00 00 00 9C FF FF FF", "0 g30v3 q=00: 0=-100/01\n", NO_TIME, false, false},
    {"1E 04 00 00 00 9C FF", "0 g30v4 q=00: 0=-100/01\n", NO_TIME, false, false},
    {"1E 05 00 00 00 01 00 00 CF 42", "0 g30v5 q=00: 0=103.5/01\n", NO_TIME, false, true},
    {"1E 06 00 00 00 01 00 00 00 00 00 00 F4 3F", "0 g30v6 q=00: 0=1.25/01\n", NO_TIME, false, true},
    {"20 01 17 01 06 01 F4 FF FF FF", "0 g32v1 q=17: 6=-12/01\n", NO_TIME, true, true},
    {"20 02 17 01 06 01 F4 FF", "0 g32v2 q=17: 6=-12/01\n", NO_TIME, true, true},
    {"20 03 17 01 06 01 F4 FF FF FF 00 80 6E 87 74 01", "0 g32v3 q=17: 6=-12/01@1600000000000\n", SYNC, true, true},
    {"20 04 17 01 06 01 F4 FF 00 80 6E 87 74 01", "0 g32v4 q=17: 6=-12/01@1600000000000\n", SYNC, true, true},
    {"20 05 17 01 03 01 00 00 2A 42", "0 g32v5 q=17: 3=42.5/01\n", NO_TIME, true, true},
    {"20 06 17 01 03 01 00 00 00 00 00 00 F4 3F", "0 g32v6 q=17: 3=1.25/01\n", NO_TIME, true, true},
    {"20 07 28 01 00 03 00 01 00 00 2A 42 60 D2 67 5E 6F 01", "0 g32v7 q=28: 3=42.5/01@1577836860000\n", SYNC, true,
     true},
    {"20 08 17 01 03 01 00 00 00 00 00 00 F4 3F 00 80 6E 87 74 01", "0 g32v8 q=17: 3=1.25/01@1600000000000\n", SYNC,
     true, true},
    // analog output status
    {"28 01 00 04 04 01 28 00 00 00", "0 g40v1 q=00: 4=40/01\n", NO_TIME, false, true},
    {"28 02 00 04 04 01 D8 FF", "0 g40v2 q=00: 4=-40/01\n", NO_TIME, false, true},
    {"28 03 00 06 06 01 00 00 70 42", "0 g40v3 q=00: 6=60/01\n", NO_TIME, false, true},
    {"28 04 00 00 00 01 00 00 00 00 00 00 F4 3F", "0 g40v4 q=00: 0=1.25/01\n", NO_TIME, false, true},
    {"2A 01 28 01 00 00 00 01 FD FF FF FF", "0 g42v1 q=28: 0=-3/01\n", NO_TIME, true, true},
    {"2A 02 17 01 00 01 FD FF", "0 g42v2 q=17: 0=-3/01\n", NO_TIME, true, true},
    {"2A 03 17 01 00 01 FD FF FF FF 00 80 6E 87 74 01", "0 g42v3 q=17: 0=-3/01@1600000000000\n", SYNC, true, true},
    {"2A 04 17 01 00 01 FD FF 00 80 6E 87 74 01", "0 g42v4 q=17: 0=-3/01@1600000000000\n", SYNC, true, true},
    {"2A 05 17 01 01 01 00 00 B0 40", "0 g42v5 q=17: 1=5.5/01\n", NO_TIME, true, true},
    {"2A 06 17 01 01 01 00 00 00 00 00 00 16 40", "0 g42v6 q=17: 1=5.5/01\n", NO_TIME, true, true},
    {"2A 07 28 01 00 07 00 01 00 00 9B 42 48 D6 67 5E 6F 01", "0 g42v7 q=28: 7=77.5/01@1577836861000\n", SYNC, true,
     true},
    {"2A 08 17 01 01 01 00 00 00 00 00 00 16 40 00 80 6E 87 74 01", "0 g42v8 q=17: 1=5.5/01@1600000000000\n", SYNC,
     true, true},
    // analog command events: status byte first
    {"2B 01 17 01 01 00 FA 00 00 00", "0 g43v1 q=17: 1=250/s0@0\n", NO_TIME, true, false},
    {"2B 02 17 01 01 04 F9 FF", "0 g43v2 q=17: 1=-7/s4@0\n", NO_TIME, true, false},
    {"2B 03 17 01 01 00 FA 00 00 00 00 80 6E 87 74 01", "0 g43v3 q=17: 1=250/s0@1600000000000\n", SYNC, true, false},
    {"2B 04 17 01 01 13 F9 FF 00 80 6E 87 74 01", "0 g43v4 q=17: 1=-7/s127@1600000000000\n", SYNC, true, false},
    {"2B 05 17 01 01 00 00 00 48 41", "0 g43v5 q=17: 1=12.5/s0@0\n", NO_TIME, true, false},
    {"2B 06 17 01 01 00 00 00 00 00 00 00 F4 3F", "0 g43v6 q=17: 1=1.25/s0@0\n", NO_TIME, true, false},
    {"2B 07 17 01 01 00 00 00 48 41 00 80 6E 87 74 01", "0 g43v7 q=17: 1=12.5/s0@1600000000000\n", SYNC, true, false},
    {"2B 08 17 01 01 00 00 00 00 00 00 00 F4 3F 00 80 6E 87 74 01", "0 g43v8 q=17: 1=1.25/s0@1600000000000\n", SYNC,
     true, false},
    // time objects
    {"32 01 07 01 00 80 6E 87 74 01", "0 g50v1 q=07: @1600000000000\n", NO_TIME, false, false},
    {"32 04 00 09 09 28 0B 67 5E 6F 01 64 00 00 00 02", "0 g50v4 q=00: 9=1577836809000/100/2\n", SYNC, false, false},
    {"32 04 17 01 03 28 0B 67 5E 6F 01 0A 00 00 00 05", "0 g50v4 q=17: 3=1577836809000/10/5\n", SYNC, false, false},
    // octet strings report variation 0; security statistics
    {"6E 03 00 00 01 41 42 43 44 45 46", "0 g110v0 q=00: 0='ABC' 1='DEF'\n", NO_TIME, false, false},
    {"6F 02 17 01 05 68 69", "0 g111v0 q=17: 5='hi'\n", NO_TIME, false, false},
    {"79 01 00 00 00 01 02 00 2A 00 00 00", "0 g121v1 q=00: 0=2:42/01@0\n", NO_TIME, false, true},
    {"7A 01 17 01 00 01 02 00 2A 00 00 00", "0 g122v1 q=17: 0=2:42/01@0\n", NO_TIME, true, true},
    {"7A 02 17 01 00 01 02 00 2A 00 00 00 00 80 6E 87 74 01", "0 g122v2 q=17: 0=2:42/01@1600000000000\n", SYNC, true,
     true},
    // relative times on a common time of occurrence (the CTO header is counted, never delivered)
    {"33 01 07 01 00 80 6E 87 74 01  02 03 17 01 05 81 0A 00", "1 g2v3 q=17: 5=1/81@1600000000010\n", SYNC, true, true},
    {"33 02 07 01 00 80 6E 87 74 01  04 03 28 02 00 01 00 41 00 00 02 00 81 FF FF",
     "1 g4v3 q=28: 1=1/41@1600000000000 2=2/81@1600000065535\n", UNSYNC, true, true},
    // a CTO with count 2 is ignored, the earlier one stays
    {"33 01 07 01 00 80 6E 87 74 01  33 02 07 02 00 00 00 00 00 00 00 00 00 00 00 00  02 03 17 01 05 81 01 00",
     "2 g2v3 q=17: 5=1/81@1600000000001\n", SYNC, true, true},
};

TEST(ObjectVariations, DecodeWithTheirHeaderInfo) {
  for (const auto& c : VARIATIONS) {
    SCOPED_TRACE(c.objects);
    // A new handler per row, since the checks below compare its whole record and not just the
    // latest entry.
    RecordingHandler h;
    const auto error = parse_and_deliver(hex(c.objects), h);
    // A returned error is truthy, so success is the false case. The streamed text is evaluated
    // only on failure, which keeps error from being dereferenced when it holds nothing.
    ASSERT_FALSE(error) << error->to_string();
    EXPECT_EQ(h.rendered, c.expected);
    // Must hold before infos[0] is read. In rows with a common time it also shows that this header
    // leaves no info of its own, although it moves the next header's index from 0 to 1.
    ASSERT_EQ(h.infos.size(), 1u);
    EXPECT_EQ(h.infos[0].tsmode, c.tsmode);
    EXPECT_EQ(h.infos[0].isEventVariation, c.event);
    EXPECT_EQ(h.infos[0].flagsValid, c.flags_valid);
    // One Process per row, even in the last rows, where two or three headers are parsed.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"Start", "Process", "End"}));
  }
}

// Objects that parse but carry no measurements are stepped over by their size; the analog after
// them proves the walk stayed aligned and header indexes count them.
TEST(ObjectVariations, NonMeasurementObjectsAreSkippedBySize) {
  const struct {
    // Each case needs a different way to find its length. A range of 00 to 0F over packed bits is
    // 16 points in two bytes. Qualifier 5B gives a count of 1 and then a two-byte size, 04 00, so
    // four bytes follow. Qualifier 06 has neither range nor data.
    const char* objects;
    // The leading number equals the headers stepped over: four g41 headers put the analog at
    // header index 4.
    const char* expected;
  } cases[] = {
      {"0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00", "1 g30v4 q=00: 0=5/01\n"},  // CROB echo
      {"29 01 17 01 01 FA 00 00 00 00  29 02 17 01 01 F9 FF 00  29 03 17 01 01 00 00 48 41 00"
       "  29 04 17 01 01 00 00 00 00 00 00 F4 3F 00",
       "4 g30v4 q=00: 0=5/01\n"},  // analog output echoes
      {"32 03 07 01 00 80 6E 87 74 01", "1 g30v4 q=00: 0=5/01\n"},
      {"33 01 07 01 00 80 6E 87 74 01", "1 g30v4 q=00: 0=5/01\n"},
      {"34 01 07 01 05 00  34 02 08 02 00 10 00 20 00", "2 g30v4 q=00: 0=5/01\n"},
      {"50 01 00 00 0F FF 7F", "1 g30v4 q=00: 0=5/01\n"},  // 16 packed IIN bits
      {"78 01 5B 01 04 00 AA BB CC DD  78 03 07 01 01 00 00 00 02 00", "2 g30v4 q=00: 0=5/01\n"},
      {"3C 01 06  1E 00 06  70 00 06", "3 g30v4 q=00: 0=5/01\n"},  // all-objects headers
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.objects);
    RecordingHandler h;
    // Appends g30v4, point 0, value 5. If a size before it were wrong by one byte, the group byte
    // 1E would be read from the wrong place and this line would not come out.
    const auto error = parse_and_deliver(hex(std::string(c.objects) + " 1E 04 00 00 00 05 00"), h);
    ASSERT_FALSE(error) << error->to_string();
    // Compares the whole record, so a skipped object that rendered anything would fail here too.
    EXPECT_EQ(h.rendered, c.expected);
  }
}

// Parsing and delivery are called apart here because parse_and_deliver hands back only an error,
// and this test needs the result of deliver.
TEST(ObjectVariations, NothingDeliverableMeansNoStartOrEnd) {
  const char* cases[] = {
      "",
      "33 01 07 01 00 80 6E 87 74 01",  // only a CTO
      "34 02 07 01 00 00  50 01 00 07 07 00  3C 02 06",
      "1F 01 00 00 00 01 00 00 00 00",  // only skipped objects
  };
  for (const char* objects : cases) {
    SCOPED_TRACE(objects);
    RecordingHandler h;
    // Kept in a named variable so that the bytes outlive fragment, whether or not parsing copies
    // them.
    const auto bytes = hex(objects);
    auto fragment = parse_response(bytes);
    // Parsing must succeed although nothing will be delivered; fragment is dereferenced on the
    // next line.
    ASSERT_TRUE(fragment);
    // False reports that no header was handed over; the empty call list then shows that Start was
    // not sent ahead of finding that out.
    EXPECT_FALSE(deliver(*fragment, h));
    EXPECT_TRUE(h.calls.empty());
  }
}

// Relative times with no common time before them in the fragment (none at all, one after them, or
// one in the previous fragment) are delivered without a time, and the rest of the fragment too.
TEST(ObjectVariations, RelativeTimeWithoutCtoIsDeliveredWithoutTime) {
  // Shared by all three fragments, so infos holds g2v3, g30v4, g4v3 and g2v3 at positions 0 to 3.
  RecordingHandler h;
  // The offset 0A 00 is dropped, not shown as 10 ms, and the analog behind it still arrives.
  ASSERT_FALSE(parse_and_deliver(hex("02 03 17 01 05 81 0A 00  1E 04 00 00 00 05 00"), h));
  // The common time is the second header here. It is not applied backwards to the event already
  // passed.
  ASSERT_FALSE(parse_and_deliver(hex("04 03 17 01 05 81 0A 00  33 01 07 01 00 80 6E 87 74 01"), h));
  // The previous fragment ended with a valid common time; were it kept across fragments, this
  // event would be rendered with a time.
  ASSERT_FALSE(parse_and_deliver(hex("02 03 17 01 06 01 0B 00"), h));
  // Header indexes restart at 0 in each fragment, hence three lines beginning with 0.
  EXPECT_EQ(h.rendered, "0 g2v3 q=17: 5=1/81\n1 g30v4 q=00: 0=5/01\n0 g4v3 q=17: 5=2/81\n0 g2v3 q=17: 6=0/01\n");
  // Position 1 is left out because it belongs to the plain analog, which has no relative time.
  for (size_t i : {0, 2, 3}) EXPECT_EQ(h.infos[i].tsmode, TimestampMode::INVALID);
  // Losing the time changes only the time mode; the header is still marked as an event.
  EXPECT_TRUE(h.infos[0].isEventVariation);
}

TEST(ObjectVariations, OneStartAndEndPerFragment) {
  RecordingHandler h;
  // Four headers, of which the common time is not delivered, so three Process calls are expected
  // per fragment.
  const auto objects =
      hex("01 02 00 00 00 81  33 01 07 01 00 80 6E 87 74 01  02 03 17 01 05 81 0A 00  1E 04 00 00 00 05 00");
  ASSERT_FALSE(parse_and_deliver(objects, h));
  // The same bytes again on the same handler: a second Start and End must appear instead of the
  // calls running on.
  ASSERT_FALSE(parse_and_deliver(objects, h));
  const std::vector<std::string> one = {"Start", "Process", "Process", "Process", "End"};
  std::vector<std::string> two = one;
  // Copies from one, not from two itself, because inserting a vector's own range into it is not
  // allowed.
  two.insert(two.end(), one.begin(), one.end());
  EXPECT_EQ(h.calls, two);
}

}  // namespace
