// SPDX-License-Identifier: Apache-2.0
// The frame assembler from tables: chunks of received bytes in, events out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/framing.h"

namespace {

// Events written as text: "F:<payload>", "D:<count>", "N" (new start), "W" (without stx).
std::vector<std::string> run(const std::vector<std::string>& chunks) {
  // One assembler serves all the chunks, so an open frame or a count of stray bytes carries over
  // from one push to the next, as it would between reads.
  FrameAssembler frames;
  std::vector<std::string> out;
  for (const std::string& chunk : chunks) {
    frames.push(chunk);
    // Drains the events before the next chunk goes in, because one read can complete several
    // frames or none.
    while (auto e = frames.next()) {
      switch (e->kind) {
        case FrameAssembler::Kind::FRAME: out.push_back("F:" + std::string(e->payload)); break;
        case FrameAssembler::Kind::DISCARDED: out.push_back("D:" + std::to_string(e->count)); break;
        case FrameAssembler::Kind::NEW_START: out.push_back("N"); break;
        case FrameAssembler::Kind::WITHOUT_STX: out.push_back("W"); break;
      }
    }
    // The marker pins down in which read an event came out. For the chunks "ab", "c", "\x02x\x03"
    // the count D:3 stands after two markers, so nothing is reported until the STX arrives.
    out.push_back("|");  // end of a read
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> events;
};

// Some payloads are split into adjacent literals because a hex escape takes in every hex digit
// that follows: "\x02a" would be a single escape, not STX and then a letter. The row with a NUL
// passes explicit lengths, as a string built from a plain literal would end at the NUL.
TEST(FrameAssembler, Table) {
  const Case cases[] = {
      {"one frame", {"\x02{}\x03"}, {"F:{}", "|"}},
      {"empty payload", {"\x02\x03"}, {"F:", "|"}},
      {"two frames in one read",
       {"\x02"
        "a\x03\x02"
        "b\x03"},
       {"F:a", "F:b", "|"}},
      {"garbage before STX", {"abc\x02x\x03"}, {"D:3", "F:x", "|"}},
      {"new start abandons the open frame", {"\x02{\"op\":\x02x\x03"}, {"N", "F:x", "|"}},
      {"abandoned bytes are not counted", {"\x02zz\x02x\x03q\x02y\x03"}, {"N", "F:x", "D:1", "F:y", "|"}},
      {"ETX alone", {"\x03"}, {"W", "|"}},
      {"ETX without STX keeps the count",
       {"ab\x03"
        "c\x02x\x03"},
       {"W", "D:3", "F:x", "|"}},
      {"frame split over reads", {"\x02{\"op\": ", "\"x\"}\x03"}, {"|", "F:{\"op\": \"x\"}", "|"}},
      {"byte by byte", {"\x02", "a", "b", "\x03"}, {"|", "|", "|", "F:ab", "|"}},
      {"count spans reads", {"ab", "c", "\x02x\x03"}, {"|", "|", "D:3", "F:x", "|"}},
      {"garbage after the last frame waits", {"\x02x\x03zz", "\x02y\x03"}, {"F:x", "|", "D:2", "F:y", "|"}},
      {"trailing open frame waits", {"\x02x\x03\x02y", "z\x03"}, {"F:x", "|", "F:yz", "|"}},
      {"NUL and high bytes in a payload", {std::string("\x02\0\xff\x03", 4)}, {std::string("F:\0\xff", 4), "|"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.chunks), c.events) << c.name;
}

TEST(FrameAssembler, HoldsOnlyTheOpenFrame) {
  FrameAssembler frames;
  const std::string garbage(100000, 'g');
  frames.push(garbage);
  // Bytes outside a frame are counted but not stored, and the count waits for the next STX.
  EXPECT_FALSE(frames.next());
  EXPECT_EQ(frames.buffered(), 0u);

  frames.push(
      "\x02"
      "abc");
  while (frames.next()) {
  }
  EXPECT_TRUE(frames.frame_open());
  // Only the three payload bytes are held; the STX is not among them.
  EXPECT_EQ(frames.buffered(), 3u);

  // With the frame given up, "def" counts as bytes outside any frame and the ETX after it has no
  // STX to close.
  frames.abandon();
  frames.push("def\x03\x02x\x03");
  auto e = frames.next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, FrameAssembler::Kind::WITHOUT_STX);
  e = frames.next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, FrameAssembler::Kind::DISCARDED);
  EXPECT_EQ(e->count, 3u);  // "def"; the 100000 were reported at the first STX
}

}  // namespace
