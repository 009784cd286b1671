#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hex.h"
#include "link/crc.h"
#include "link/frame_parser.h"
#include "link/link_frame.h"

using namespace dnp3::link;
using test_support::hex;
using test_support::to_hex;

namespace {

// Captured frames: keep-alive, a short event response, a 292-byte frame and the one after it.
const char* const KEEP_ALIVE = "05 64 05 C9 0A 00 01 00 FE DA";
const char* const EVENT_RESPONSE =
    "05 64 1C 44 01 00 0A 00 76 36 C5 E4 81 00 00 33 01 07 01 00 80 6E 87 74 01 02 1E D5 "
    "03 17 01 05 81 0A 00 0D BD";
const char* const MAX_FRAME =
    "0564FF4401000A005AEB43C28100000102000004018101810101784001000509150302000009014181C1014179B681C101411401"
    "00000401E803000001E95BF303000001EA03000001EB03000001EC033AFD00001405000509ED030000EE030000EFD2FD030000F0"
    "030000F10300001501000004226301D007000001D107000001D207000001E7B4D307000001D4070000150500050901D546C90700"
    "0000E8665E6F0101D607000000E88B17665E6F0101D707000000E8665E6F010184CED807000000E8665E6F0101D9070000001AC4"
    "E8665E6F011E05000004010000C94201944E0000CB42010000CD42010000CF420100CDC000D1421E010005090169000000016A00"
    "8E070000016B000000016C000000016D0000398F000A0200000981018101BB10";
const char* const AFTER_MAX =
    "0564BB4401000A004908848101810181012801000004010000007D3600010A0000000114000000011E00000051740128000000"
    "280300050901000048420179E7000070420100008C42010000A04201007DA200B442320400000900E8665E6F010A00606C0000"
    "02E8EB665E6F011400000002D0EF6C35665E6F011E00000002B8F3665E6F01287B8F00000002A0F7665E6F013200000002889548"
    "FB665E6F013C0000000270FF665E6F0130DA46000000025803675E6F015000000002B1574007675E6F015A00000002280B675E6F"
    "DF960164000000025B82";

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each frame handed out, re-encoded: equal to the input frame only if header and user data are right.
struct Collector {
  std::vector<std::string> frames;
  void operator()(const Frame& f) { frames.push_back(to_hex(EncodeFrame(f.header, f.userData))); }
};

std::vector<std::string> Expected(std::initializer_list<const char*> frames) {
  std::vector<std::string> out;
  for (const char* f : frames) out.push_back(to_hex(hex(f)));
  return out;
}

TEST(Crc, CheckValueAndWorkedHeaders) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16Dnp({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xEA82);
  EXPECT_EQ(Crc16Dnp(hex("05 64 05 C9 0A 00 01 00")), 0xDAFE);
  EXPECT_EQ(Crc16Dnp(hex("05 64 0B C4 0A 00 01 00")), 0xD1AC);
}

TEST(LinkFrame, SizesAndLimits) {
  const auto header = LinkHeader::UnconfirmedUserData(true, 10, 1);
  for (auto [n, size] : {std::pair<size_t, size_t>{1, 13}, {16, 28}, {17, 31}, {32, 46}, {250, 292}}) {
    std::vector<uint8_t> data(n, 0xAB);
    EXPECT_EQ(EncodeFrame(header, data).size(), size) << n;
    EXPECT_EQ(FrameSize(n), size);
  }
  std::vector<uint8_t> tooLong(MAX_USER_DATA + 1);
  EXPECT_TRUE(EncodeFrame(header, tooLong).empty());
  std::vector<uint8_t> out{0x99};
  EXPECT_FALSE(AppendFrame(header, tooLong, out));
  EXPECT_EQ(out.size(), 1u);

  std::vector<uint8_t> data(20);
  std::vector<uint8_t> buffer(FrameSize(20) - 1);
  EXPECT_EQ(EncodeFrameInto(header, data, buffer), 0u);
  buffer.push_back(0);
  EXPECT_EQ(EncodeFrameInto(header, data, buffer), buffer.size());
  // A vector given as the output is appended to, never written over.
  std::vector<uint8_t> frames{0x99};
  EXPECT_TRUE(EncodeFrame(header, data, frames));
  EXPECT_TRUE(AppendFrame(header, data, frames));
  EXPECT_EQ(frames.size(), 1 + 2 * FrameSize(20));
}

TEST(LinkFrame, ControlByteAndFunctions) {
  const auto h = LinkHeader::FromControl(0xF3, 10, 1);
  EXPECT_TRUE(h.dir && h.prm && h.fcb && h.fcv);
  EXPECT_EQ(h.func, 3);
  EXPECT_EQ(h.Function(), LinkFunction::PRI_CONFIRMED_USER_DATA);
  EXPECT_EQ(h.Control(), 0xF3);

  const std::pair<uint8_t, const char*> cases[] = {
      {0xC0, "PRI_RESET_LINK_STATES"}, {0xD2, "PRI_TEST_LINK_STATES"}, {0xD3, "PRI_CONFIRMED_USER_DATA"},
      {0x44, "PRI_UNCONFIRMED_USER_DATA"}, {0xC9, "PRI_REQUEST_LINK_STATUS"}, {0x80, "SEC_ACK"},
      {0x01, "SEC_NACK"}, {0x8B, "SEC_LINK_STATUS"}, {0x0F, "SEC_NOT_SUPPORTED"},
      {0x45, "INVALID"}, {0x02, "INVALID"}, {0x4F, "INVALID"}};
  for (auto [control, text] : cases) {
    EXPECT_STREQ(LinkFunctionToString(LinkFunctionFromControl(control)), text) << int(control);
  }
}

TEST(FrameParser, AnySplitGivesTheSameFrames) {
  const auto stream = Concat({hex(KEEP_ALIVE), hex(EVENT_RESPONSE), hex(MAX_FRAME), hex(AFTER_MAX)});
  const auto expected = Expected({KEEP_ALIVE, EVENT_RESPONSE, MAX_FRAME, AFTER_MAX});
  for (size_t split = 0; split <= stream.size(); ++split) {
    FrameParser parser;
    Collector got;
    parser.Feed(std::span(stream).first(split), got);
    parser.Feed(std::span(stream).subspan(split), got);
    ASSERT_EQ(got.frames, expected) << "split at " << split;
  }
  FrameParser parser;
  Collector got;
  for (uint8_t b : stream) parser.Feed({&b, 1}, got);
  EXPECT_EQ(got.frames, expected);
  EXPECT_EQ(parser.Stats().frames, 4u);
  EXPECT_EQ(parser.Stats().garbageBytes, 0u);
  EXPECT_EQ(parser.Buffered(), 0u);
}

TEST(FrameParser, SkipsGarbageAndBadFrames) {
  auto badBody = hex(EVENT_RESPONSE);
  badBody[20] ^= 0x01;
  auto badHeader = hex(KEEP_ALIVE);
  badHeader[4] = 0x0B;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ParserStats stats;  // frames is always 1: the keep-alive after the bad part
  };
  const Case cases[] = {
      {"garbage", hex("00 FF 05 05 64"), {.garbageBytes = 3, .badHeaderCrc = 1}},
      {"bad header crc", badHeader, {.garbageBytes = 8, .badHeaderCrc = 1}},
      {"bad block crc", badBody, {.badBodyCrc = 1}},
      // A valid header CRC over an impossible LENGTH.
      {"length 4", hex("05 64 04 C4 0A 00 01 00 4E 95"), {.garbageBytes = 8, .badLength = 1}},
      // Unconfirmed user data without user data.
      {"no user data", hex("05 64 05 C4 0A 00 01 00 A9 20"), {.malformed = 1}},
      // FCB set in a secondary frame.
      {"secondary with fcb", hex("05 64 05 20 0A 00 01 00 22 E5"), {.malformed = 1}},
  };
  for (const auto& c : cases) {
    FrameParser parser;
    Collector got;
    parser.Feed(Concat({c.bytes, hex(KEEP_ALIVE)}), got);
    EXPECT_EQ(got.frames, Expected({KEEP_ALIVE})) << c.name;
    const auto& s = parser.Stats();
    EXPECT_EQ(s.frames, 1u) << c.name;
    EXPECT_EQ(s.garbageBytes, c.stats.garbageBytes) << c.name;
    EXPECT_EQ(s.badHeaderCrc, c.stats.badHeaderCrc) << c.name;
    EXPECT_EQ(s.badLength, c.stats.badLength) << c.name;
    EXPECT_EQ(s.badBodyCrc, c.stats.badBodyCrc) << c.name;
    EXPECT_EQ(s.malformed, c.stats.malformed) << c.name;
  }
}

TEST(FrameParser, LoneStartByteWaitsForTheNextRead) {
  FrameParser parser;
  Collector got;
  parser.Feed(hex("AA 05"), got);
  EXPECT_EQ(parser.Buffered(), 1u);
  parser.Feed(hex("64 05 C9 0A 00 01 00 FE DA"), got);
  EXPECT_EQ(got.frames, Expected({KEEP_ALIVE}));
  EXPECT_EQ(parser.Stats().garbageBytes, 1u);
}

// Frames buried in random noise all come out, whatever the read sizes, and the buffer stays bounded.
TEST(FrameParser, NoiseAroundFrames) {
  std::mt19937 rng(42);
  std::vector<uint8_t> stream;
  std::vector<std::string> expected;
  const char* const frames[] = {KEEP_ALIVE, EVENT_RESPONSE, MAX_FRAME, AFTER_MAX};
  for (int i = 0; i < 200; ++i) {
    const size_t noise = rng() % 64;
    for (size_t n = 0; n < noise; ++n) stream.push_back(static_cast<uint8_t>(rng() % 2 ? 0x05 : rng()));
    const char* frame = frames[i % 4];
    const auto bytes = hex(frame);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    expected.push_back(to_hex(bytes));
  }
  FrameParser parser;
  Collector got;
  for (size_t pos = 0; pos < stream.size();) {
    const size_t n = std::min<size_t>(1 + rng() % 700, stream.size() - pos);
    parser.Feed(std::span(stream).subspan(pos, n), got);
    ASSERT_LE(parser.Buffered(), FrameParser::BUFFER_SIZE);
    pos += n;
  }
  EXPECT_EQ(got.frames, expected);
}

}  // namespace
