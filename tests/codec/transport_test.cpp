// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "hex.h"
#include "transport/reassembler.h"
#include "transport/segmenter.h"

using namespace dnp3::transport;
using test_support::hex;
using test_support::to_hex;

namespace {

// Tests splitting an APDU into transport segments and joining them again, first each side alone
// and then both together. The header byte of a segment holds FIN in 0x80, FIR in 0x40 and a 6-bit
// sequence below them. Test APDUs count up from 0 and wrap after 255, so the byte at offset 249 is
// F9 and a misplaced split shows in the data. The segmenter keeps its sequence between calls, so
// the order of calls within a test matters.
std::vector<uint8_t> counting_apdu(size_t n) {
  std::vector<uint8_t> apdu(n);
  std::iota(apdu.begin(), apdu.end(), uint8_t{0});
  return apdu;
}

TEST(Segmenter, SplitsAt249AndKeepsTheSequenceRunning) {
  Segmenter segmenter;
  const auto one = segmenter.segment(counting_apdu(249));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size(), 250u);
  EXPECT_EQ(one[0][0], 0xC0);  // FIR FIN seq 0

  // One byte more than a segment holds: the first carries 249 bytes and the second only the last
  // one, with header 0x80 plus sequence 2.
  const auto two = segmenter.segment(counting_apdu(250));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0][0], 0x41);  // FIR seq 1
  EXPECT_EQ(two[0].size(), 250u);
  EXPECT_EQ(to_hex(two[1]), "82 F9");  // FIN seq 2, last byte of the APDU

  // Three sequence numbers are used up by now, so the nine segments run from 3 to 11. Those in the
  // middle have neither flag, hence a plain 07 for the fifth.
  const auto big = segmenter.segment(counting_apdu(2048));
  ASSERT_EQ(big.size(), 9u);  // 8 * 249 + 56
  EXPECT_EQ(big[0][0], 0x43);
  EXPECT_EQ(big[4][0], 0x07);
  EXPECT_EQ(big[8][0], 0x80 | 11);
  EXPECT_EQ(big[8].size(), 57u);

  // The 6-bit sequence wraps and is never reset.
  segmenter.set_next_sequence(63);
  EXPECT_EQ(segmenter.segment(counting_apdu(2))[0][0], 0xC0 | 63);
  EXPECT_EQ(segmenter.segment(counting_apdu(2))[0][0], 0xC0);
}

// A null apdu means that the step completes nothing, while an empty string means that it completes
// an APDU of zero bytes, as the lone header C0 does.
struct Step {
  const char* segment;  // hex, transport header first
  uint16_t source;
  const char* apdu;  // completed APDU, or nullptr
};

// limit counts APDU bytes without the transport headers: with 4, two segments of two data bytes
// each still fit.
struct ReassemblyCase {
  const char* name;
  size_t limit;
  std::vector<Step> steps;
};

TEST(Reassembler, Rules) {
  const ReassemblyCase cases[] = {
      {"single", 2048, {{"C0 AA BB", 0, "AA BB"}}},
      {"three segments", 2048, {{"45 01", 0, nullptr}, {"06 02", 0, nullptr}, {"87 03", 0, "01 02 03"}}},
      {"non-FIR with nothing in progress", 2048, {{"81 01", 0, nullptr}, {"C2 05", 0, "05"}}},
      {"repeated segment dropped, partial kept",
       2048,
       {{"45 01", 0, nullptr},
        {"45 01", 0, nullptr},
        {"06 02", 0, nullptr},
        {"06 02", 0, nullptr},
        {"87 03", 0, "01 02 03"}}},
      {"lost segment: later one dropped, right one completes",
       2048,
       {{"45 01", 0, nullptr}, {"87 03", 0, nullptr}, {"86 02", 0, "01 02"}}},
      {"new FIR abandons the partial fragment", 2048, {{"45 01", 0, nullptr}, {"C9 09", 0, "09"}}},
      {"FIN after FIN is not a continuation", 2048, {{"C5 01", 0, "01"}, {"86 02", 0, nullptr}}},
      {"sequence wraps 63 -> 0", 2048, {{"7F 01", 0, nullptr}, {"80 02", 0, "01 02"}}},
      {"other source dropped", 2048, {{"45 01", 7, nullptr}, {"86 02", 8, nullptr}, {"86 03", 7, "01 03"}}},
      {"exactly the limit", 4, {{"45 01 02", 0, nullptr}, {"86 03 04", 0, "01 02 03 04"}}},
      {"overflow drops the fragment",
       4,
       {{"45 01 02", 0, nullptr}, {"06 03 04", 0, nullptr}, {"87 05", 0, nullptr}, {"C8 06", 0, "06"}}},
      {"header only", 2048, {{"", 0, nullptr}, {"C0", 0, ""}}},
  };
  for (const auto& c : cases) {
    Reassembler r(c.limit);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const auto& step = c.steps[i];
      // The decoded segment is a temporary that ends with this statement, so the result read below
      // must not point into it.
      const auto out = r.push(hex(step.segment), step.source);
      if (step.apdu) {
        ASSERT_TRUE(out) << c.name << " step " << i;
        EXPECT_EQ(to_hex(*out), to_hex(hex(step.apdu))) << c.name << " step " << i;
      } else {
        EXPECT_FALSE(out) << c.name << " step " << i;
      }
    }
  }
}

TEST(Reassembler, CountsAndReset) {
  Reassembler r(4);
  r.push(hex("45 01 02"));
  r.push(hex("06 03 04 05"));  // overflow
  r.push(hex("87 05"));        // nothing in progress any more
  r.push(hex("48 01"));
  r.push(hex("49 01"));  // abandons the one before
  // The segment with header 49 replaced the one with 48, which counts as discarded, and is itself
  // still waiting for more.
  EXPECT_TRUE(r.in_progress());
  r.reset();
  // 8A carries sequence 10 and would have completed the fragment started by 49. After the reset it
  // has nothing to continue, so it counts as dropped.
  EXPECT_FALSE(r.push(hex("8A 02")));
  EXPECT_TRUE(r.push(hex("C0 01")));
  // The counters survive the reset, and the fragment it threw away is not added to discarded. The
  // two drops are 87 and 8A; the overflowing segment is counted only as an overflow.
  const auto& s = r.stats();
  EXPECT_EQ(s.overflows, 1u);
  EXPECT_EQ(s.dropped, 2u);
  EXPECT_EQ(s.discarded, 1u);
  EXPECT_EQ(s.fragments, 1u);
}

TEST(Reassembler, UndoesTheSegmenter) {
  Segmenter segmenter;
  segmenter.set_next_sequence(60);  // fragments cross the sequence wrap
  // The lengths sit on the boundaries: 249 fills one segment, 250 spills into a second, 498 fills
  // two, and 2048 equals the limit.
  for (size_t n : {1u, 249u, 250u, 498u, 2048u}) {
    Reassembler r(2048);
    const auto apdu = counting_apdu(n);
    std::optional<std::vector<uint8_t>> got;
    segmenter.segment(apdu, [&](std::span<const uint8_t> s) {
      if (auto out = r.push(s)) got.emplace(out->begin(), out->end());
    });
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(*got, apdu) << n;
  }
  Reassembler r(2048);
  bool completed = false;
  // One byte over the limit: eight full segments hold 1992 bytes, so only the ninth, with 57,
  // overflows.
  segmenter.segment(counting_apdu(2049), [&](std::span<const uint8_t> s) { completed |= r.push(s).has_value(); });
  EXPECT_FALSE(completed);
  EXPECT_EQ(r.stats().overflows, 1u);
}

}  // namespace
