// SPDX-License-Identifier: Apache-2.0
// Event objects as records of their own: every kind and time form from hand-made fragments, and
// every event of the captured responses, in wire order and never merged by index.
#include <gtest/gtest.h>

#include <sstream>

#include "app/response_parser.h"
#include "capture_fragments.h"
#include "hex.h"
#include "recording_handler.h"

using namespace dnp3;
using namespace dnp3::app;
using test_support::hex;
using test_support::RecordingHandler;

namespace {

// The table is indexed by the enumerator's number, so its order must follow PointKind, and a new
// kind needs an entry here before it is rendered.
const char* short_kind(PointKind kind) {
  static constexpr const char* NAMES[] = {"bi", "dbi", "bo", "c", "fc", "ai", "ao"};
  return NAMES[static_cast<size_t>(kind)];
}

const char* short_quality(EventTimeQuality q) {
  return q == EventTimeQuality::SYNCHRONIZED ? "sync" : q == EventTimeQuality::UNSYNCHRONIZED ? "unsync" : "none";
}

// One line per record: "<kind> <index>=<value>/<flags> <time quality>[@<time>] g<G>v<V>".
std::string render(const std::vector<EventRecord>& records) {
  std::ostringstream out;
  for (const auto& r : records) {
    out << short_kind(r.kind) << ' ' << r.index << '=';
    char text[32];
    // A double-bit state is printed by name, the others with up to 15 significant digits: enough
    // to show 4294967295 in full and 1.25 without trailing zeros.
    if (r.kind == PointKind::DOUBLE_BIT_BINARY) out << DoubleBitToString(r.doubleBit());
    else out << (std::snprintf(text, sizeof text, "%.15g", r.value), text);
    std::snprintf(text, sizeof text, "/%02X ", unsigned{r.flags});
    out << text << short_quality(r.timeQuality);
    // A time is printed together with its quality. A record that has a time but no quality gets a
    // marker that no expected text contains, so a leftover time fails the comparison.
    if (r.timeQuality != EventTimeQuality::NONE) out << '@' << r.time;
    else if (r.time != 0) out << " TIME-WITHOUT-QUALITY";
    // The int conversions keep one-octet fields from being streamed as characters.
    out << " g" << int{r.group} << 'v' << int{r.variation} << (r.unsolicited ? " uns" : "") << '\n';
  }
  return out.str();
}

std::string records_of(const std::string& objects, bool unsolicited = false, bool need_time = false) {
  std::vector<EventRecord> records;
  // The capture reaches the parser by pointer and records is filled during parse_and_deliver; the
  // two flags are facts of the fragment that the objects alone do not tell.
  EventCapture capture{records, unsolicited, need_time};
  RecordingHandler handler;
  const auto error = parse_and_deliver(hex(objects), handler, nullptr, &capture);
  // The error text takes the place of the records, so a case that fails to parse shows its reason
  // in the mismatch.
  if (error) return error->to_string();
  EXPECT_TRUE(handler.faults.empty());
  return render(records);
}

// T = 1600000000000 ms: 00 80 6E 87 74 01
TEST(EventRecords, EveryKindAndTimeForm) {
  // Each case compares the full text, so a record that is missing, extra, merged or out of order
  // fails. For relative events the result is common time plus offset: 1600000000000 with offset 10
  // gives 1600000000010, and 65535, the largest 16-bit offset, gives 1600000065535. The quality
  // comes from the common time before the event; one that follows it does not count, and the event
  // ends with none.
  const struct {
    const char* name;
    const char* objects;
    const char* expected;
  } cases[] = {
      {"absolute times, one object of each kind",
       "02 02 28 01 00 05 00 81 00 80 6E 87 74 01"
       "  04 02 17 01 03 81 01 80 6E 87 74 01"
       "  0B 02 17 01 04 02 02 80 6E 87 74 01"
       "  16 05 17 01 09 01 FF FF FF FF 03 80 6E 87 74 01"
       "  17 06 17 01 08 21 34 12 04 80 6E 87 74 01"
       "  20 04 17 01 06 01 F4 FF 05 80 6E 87 74 01"
       "  2A 08 17 01 07 01 00 00 00 00 00 00 F4 3F 06 80 6E 87 74 01",
       "bi 5=1/81 sync@1600000000000 g2v2\n"
       "dbi 3=DETERMINED_ON/81 sync@1600000000001 g4v2\n"
       "bo 4=0/02 sync@1600000000002 g11v2\n"
       "c 9=4294967295/01 sync@1600000000003 g22v5\n"
       "fc 8=4660/21 sync@1600000000004 g23v6\n"
       "ai 6=-12/01 sync@1600000000005 g32v4\n"
       "ao 7=1.25/01 sync@1600000000006 g42v8\n"},
      {"without time: no time at all, and the older counter forms",
       "02 01 17 01 00 01  04 01 17 01 01 C1  0B 01 17 01 02 81  16 02 17 01 03 01 FF FF"
       "  16 03 17 01 04 01 07 00 00 00  17 01 17 01 05 01 08 00 00 00  20 05 17 01 06 01 00 00 2A 42"
       "  20 06 17 01 07 01 00 00 00 00 00 00 F8 BF  2A 02 17 01 08 01 00 80",
       "bi 0=0/01 none g2v1\n"
       "dbi 1=INDETERMINATE/C1 none g4v1\n"
       "bo 2=1/81 none g11v1\n"
       "c 3=65535/01 none g22v2\n"
       "c 4=7/01 none g22v3\n"
       "fc 5=8/01 none g23v1\n"
       "ai 6=42.5/01 none g32v5\n"
       "ai 7=-1.5/01 none g32v6\n"
       "ao 8=-32768/01 none g42v2\n"},
      {"relative to a synchronized common time",
       "33 01 07 01 00 80 6E 87 74 01  02 03 28 02 00 05 00 81 0A 00 05 00 01 FF FF  04 03 17 01 02 41 01 00",
       "bi 5=1/81 sync@1600000000010 g2v3\n"
       "bi 5=0/01 sync@1600000065535 g2v3\n"
       "dbi 2=DETERMINED_OFF/41 sync@1600000000001 g4v3\n"},
      {"relative to an unsynchronized common time", "33 02 07 01 00 80 6E 87 74 01  02 03 17 01 05 81 0A 00",
       "bi 5=1/81 unsync@1600000000010 g2v3\n"},
      {"relative without a common time before them", "04 03 17 01 05 81 0A 00  33 01 07 01 00 80 6E 87 74 01",
       "dbi 5=DETERMINED_ON/81 none g4v3\n"},
      {"three events of one analog in one header stay three, one more in the next header",
       "20 03 28 03 00 00 00 01 01 00 00 00 00 80 6E 87 74 01 00 00 01 02 00 00 00 01 80 6E 87 74 01"
       "  00 00 21 03 00 00 00 02 80 6E 87 74 01  20 01 00 00 00 01 04 00 00 00",
       "ai 0=1/01 sync@1600000000000 g32v3\n"
       "ai 0=2/01 sync@1600000000001 g32v3\n"
       "ai 0=3/21 sync@1600000000002 g32v3\n"
       "ai 0=4/01 none g32v1\n"},
      {"static values and events of kinds without records give none",
       "01 02 00 00 00 81  1E 01 00 00 00 01 2A 00 00 00  0D 01 17 01 02 84  2B 01 17 01 01 00 2A 00 00 00"
       "  7A 01 17 01 00 01 02 00 2A 00 00 00  21 01 17 01 00 01 2A 00 00 00  6F 02 17 01 00 41 42",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records_of(c.objects), c.expected);
  }
}

TEST(EventRecords, FragmentFactsReachEveryRecord) {
  // One event with an absolute time and one without, to show that need_time turns sync into unsync
  // and leaves none as it is, while the unsolicited mark lands on both.
  const char* objects = "02 02 17 01 05 81 00 80 6E 87 74 01  02 01 17 01 06 01";
  // IIN1.4: the outstation's clock is not set, so its absolute times are not to be trusted.
  EXPECT_EQ(records_of(objects, true, true), "bi 5=1/81 unsync@1600000000000 g2v2 uns\nbi 6=0/01 none g2v1 uns\n");
  EXPECT_EQ(records_of(objects), "bi 5=1/81 sync@1600000000000 g2v2\nbi 6=0/01 none g2v1\n");
  // A rejected fragment gives no record, not even of the headers before the fault.
  std::vector<EventRecord> records;
  EventCapture capture{records, false, false};
  RecordingHandler handler;
  // The first header is the one that gave bi 6 above; the fault in the second must discard its
  // record as well.
  EXPECT_TRUE(parse_and_deliver(hex("02 01 17 01 06 01  20 01 17 02 00 01"), handler, nullptr, &capture));
  EXPECT_TRUE(records.empty());
}

// Every captured event decodes to a record with the value, flags and time the handler receives,
// in the same order; the handler's own view is checked against the captures elsewhere.
TEST(EventRecords, CapturedEventsMatchWhatTheHandlerReceives) {
  size_t total = 0;
  for (const auto& f : CAPTURE_FRAGMENTS) {
    SCOPED_TRACE(f.name);
    std::vector<EventRecord> records;
    // One parse feeds both the handler and the records, so the two strings built below describe
    // the same objects.
    EventCapture capture{records, false, false};
    RecordingHandler handler;
    ASSERT_FALSE(parse_and_deliver(hex(f.objects_hex), handler, nullptr, &capture));
    // The values of the event headers, as the handler rendered them, one token per object.
    std::string from_handler;
    std::istringstream lines(handler.rendered);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string index, gv, q;
      words >> index >> gv >> q;
      // Drops the leading letter, and stoi stops at the next one: "g32v7" gives 32.
      const int group = std::stoi(gv.substr(1));
      // Keeps the seven event groups that have records, one for each kind in short_kind; other
      // groups reach the handler but give no record.
      if (group != 2 && group != 4 && group != 11 && group != 22 && group != 23 && group != 32 && group != 42) continue;
      for (std::string token; words >> token;) from_handler += token + ' ';
    }
    std::string from_records;
    for (const auto& r : records) {
      char token[64];
      // Must repeat the handler's token format exactly, because the comparison is between strings.
      // A double-bit value goes out as its number here, unlike in render.
      std::snprintf(token, sizeof token, "%u=%.15g/%02X", unsigned{r.index}, r.value, unsigned{r.flags});
      from_records += token;
      if (r.timeQuality != EventTimeQuality::NONE) from_records += "@" + std::to_string(r.time);
      from_records += ' ';
    }
    EXPECT_EQ(from_records, from_handler);
    total += records.size();
  }
  // A lower bound, so the loop cannot pass without having compared a fair number of events.
  EXPECT_GE(total, 100u);
}

// main.pcap exchange 12: the class 1 poll after the scripted changes at t = 9.0 s and 9.5 s.
TEST(EventRecords, ClassPollOfTheMainCapture) {
  const auto& f = CAPTURE_FRAGMENTS[2];
  // The fragment is picked by position, so its name is checked first: a reordered table stops the
  // test here.
  ASSERT_STREQ(f.name, "main.pcap exchange 12");
  // Records follow the wire and are not grouped by kind: ai, dbi, then ai again. Two of them carry
  // a time; the others come from variations without one and must show none.
  EXPECT_EQ(records_of(f.objects_hex),
            "ai 3=42.5/01 sync@1577836860000 g32v7\n"
            "dbi 3=DETERMINED_ON/81 none g4v1\n"
            "ai 6=-12/01 none g32v1\n"
            "c 0=4242/01 none g22v1\n"
            "fc 9=9999/01 sync@1577836861000 g23v5\n"
            "bo 3=1/81 none g11v1\n"
            "ao 0=-3/01 none g42v1\n");
}

}  // namespace
