// SPDX-License-Identifier: Apache-2.0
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
// Short enough to have few blocks, but it carries user data, so the tests can damage its body
// without touching the header.
const char* const EVENT_RESPONSE =
    "05 64 1C 44 01 00 0A 00 76 36 C5 E4 81 00 00 33 01 07 01 00 80 6E 87 74 01 02 1E D5 "
    "03 17 01 05 81 0A 00 0D BD";
// The largest size a link frame can have: 10 header bytes, 250 bytes of user data and 16 block
// CRCs of 2 bytes make 292.
const char* const MAX_FRAME =
    "0564FF4401000A005AEB43C28100000102000004018101810101784001000509150302000009014181C1014179B681C101411401"
    "00000401E803000001E95BF303000001EA03000001EB03000001EC033AFD00001405000509ED030000EE030000EFD2FD030000F0"
    "030000F10300001501000004226301D007000001D107000001D207000001E7B4D307000001D4070000150500050901D546C90700"
    "0000E8665E6F0101D607000000E88B17665E6F0101D707000000E8665E6F010184CED807000000E8665E6F0101D9070000001AC4"
    "E8665E6F011E05000004010000C94201944E0000CB42010000CD42010000CF420100CDC000D1421E010005090169000000016A00"
    "8E070000016B000000016C000000016D0000398F000A0200000981018101BB10";
// Follows the full-size frame in the streams below, so the parser must find the next start right
// behind a frame of maximum length.
const char* const AFTER_MAX =
    "0564BB4401000A004908848101810181012801000004010000007D3600010A0000000114000000011E00000051740128000000"
    "280300050901000048420179E7000070420100008C42010000A04201007DA200B442320400000900E8665E6F010A00606C0000"
    "02E8EB665E6F011400000002D0EF6C35665E6F011E00000002B8F3665E6F01287B8F00000002A0F7665E6F013200000002889548"
    "FB665E6F013C0000000270FF665E6F0130DA46000000025803675E6F015000000002B1574007675E6F015A00000002280B675E6F"
    "DF960164000000025B82";

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each frame handed out, re-encoded: equal to the input frame only if header and user data are right.
struct Collector {
  // Grows over successive feeds, so a test can pass the same collector for each read and compare
  // the whole list at the end.
  std::vector<std::string> frames;
  void operator()(const Frame& f) { frames.push_back(to_hex(encode_frame(f.header, f.user_data))); }
};

// Passing the constants through hex() and to_hex() removes differences in spacing, so the result
// compares directly with what Collector stores.
std::vector<std::string> frames_text(std::initializer_list<const char*> frames) {
  std::vector<std::string> out;
  for (const char* f : frames) out.push_back(to_hex(hex(f)));
  return out;
}

// The nine digits are the customary check input for CRC algorithms. The CRC travels low byte
// first: 0xDAFE for the keep-alive header appears as FE DA at the end of KEEP_ALIVE.
TEST(Crc, CheckValueAndWorkedHeaders) {
  const std::string check = "123456789";
  EXPECT_EQ(crc16_dnp({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xEA82);
  EXPECT_EQ(crc16_dnp(hex("05 64 05 C9 0A 00 01 00")), 0xDAFE);
  EXPECT_EQ(crc16_dnp(hex("05 64 0B C4 0A 00 01 00")), 0xD1AC);
}

TEST(LinkFrame, SizesAndLimits) {
  const auto header = LinkHeader::unconfirmed_user_data(true, 10, 1);
  // The size is 10 header bytes, the data, and 2 CRC bytes for each block of up to 16. So 16 bytes
  // give 10 + 16 + 2 = 28, while 17 begin a second block and give 10 + 17 + 4 = 31.
  for (auto [n, size] : {std::pair<size_t, size_t>{1, 13}, {16, 28}, {17, 31}, {32, 46}, {250, 292}}) {
    std::vector<uint8_t> data(n, 0xAB);
    EXPECT_EQ(encode_frame(header, data).size(), size) << n;
    EXPECT_EQ(frame_size(n), size);
  }
  std::vector<uint8_t> too_long(MAX_USER_DATA + 1);
  EXPECT_TRUE(encode_frame(header, too_long).empty());
  // The byte already there shows that a refused append leaves the output as it was.
  std::vector<uint8_t> out{0x99};
  EXPECT_FALSE(append_frame(header, too_long, out));
  EXPECT_EQ(out.size(), 1u);

  std::vector<uint8_t> data(20);
  // One byte short of the 34 needed: nothing is reported as written. With the missing byte added,
  // the return value is the full frame size.
  std::vector<uint8_t> buffer(frame_size(20) - 1);
  EXPECT_EQ(encode_frame_into(header, data, buffer), 0u);
  buffer.push_back(0);
  EXPECT_EQ(encode_frame_into(header, data, buffer), buffer.size());
  // A vector given as the output is appended to, never written over.
  std::vector<uint8_t> frames{0x99};
  EXPECT_TRUE(encode_frame(header, data, frames));
  EXPECT_TRUE(append_frame(header, data, frames));
  // The first byte plus two frames of 34 bytes: both calls append.
  EXPECT_EQ(frames.size(), 1 + 2 * frame_size(20));
}

TEST(LinkFrame, ControlByteAndFunctions) {
  // 0xF3 is 1111 0011 in binary: the four high bits set DIR, PRM, FCB and FCV, and the low four
  // give function 3. Turning the header back into a control byte must lose nothing.
  const auto h = LinkHeader::from_control(0xF3, 10, 1);
  EXPECT_TRUE(h.dir && h.prm && h.fcb && h.fcv);
  EXPECT_EQ(h.func, 3);
  EXPECT_EQ(h.function(), LinkFunction::PRI_CONFIRMED_USER_DATA);
  EXPECT_EQ(h.control(), 0xF3);

  // PRM (0x40) selects the set of function codes, so code 0 means a link reset in 0xC0 but an ACK
  // in 0x80. Codes that are not defined for their side, such as 5 in 0x45, give INVALID.
  const std::pair<uint8_t, const char*> cases[] = {{0xC0, "PRI_RESET_LINK_STATES"},
                                                   {0xD2, "PRI_TEST_LINK_STATES"},
                                                   {0xD3, "PRI_CONFIRMED_USER_DATA"},
                                                   {0x44, "PRI_UNCONFIRMED_USER_DATA"},
                                                   {0xC9, "PRI_REQUEST_LINK_STATUS"},
                                                   {0x80, "SEC_ACK"},
                                                   {0x01, "SEC_NACK"},
                                                   {0x8B, "SEC_LINK_STATUS"},
                                                   {0x0F, "SEC_NOT_SUPPORTED"},
                                                   {0x45, "INVALID"},
                                                   {0x02, "INVALID"},
                                                   {0x4F, "INVALID"}};
  for (auto [control, text] : cases) {
    // The cast prints the control byte as a number instead of a character.
    EXPECT_STREQ(LinkFunctionToString(link_function_from_control(control)), text) << int(control);
  }
}

TEST(FrameParser, AnySplitGivesTheSameFrames) {
  const auto stream = concat({hex(KEEP_ALIVE), hex(EVENT_RESPONSE), hex(MAX_FRAME), hex(AFTER_MAX)});
  const auto expected = frames_text({KEEP_ALIVE, EVENT_RESPONSE, MAX_FRAME, AFTER_MAX});
  // Both ends are included, so one of the two reads is empty at split 0 and at the full length.
  // The splits between fall inside start bytes, headers, data blocks and CRCs.
  for (size_t split = 0; split <= stream.size(); ++split) {
    FrameParser parser;
    Collector got;
    parser.feed(std::span(stream).first(split), got);
    parser.feed(std::span(stream).subspan(split), got);
    ASSERT_EQ(got.frames, expected) << "split at " << split;
  }
  FrameParser parser;
  Collector got;
  // The extreme case, one byte per read: the parser has to carry its state through every position
  // of the stream.
  for (uint8_t b : stream) parser.feed({&b, 1}, got);
  EXPECT_EQ(got.frames, expected);
  EXPECT_EQ(parser.stats().frames, 4u);
  EXPECT_EQ(parser.stats().garbage_bytes, 0u);
  // Nothing may stay behind once the last frame is complete.
  EXPECT_EQ(parser.buffered(), 0u);
}

TEST(FrameParser, SkipsGarbageAndBadFrames) {
  auto bad_body = hex(EVENT_RESPONSE);
  // Byte 20 lies in the first data block, which begins at byte 10, so the header still passes and
  // only the block CRC fails.
  bad_body[20] ^= 0x01;
  auto bad_header = hex(KEEP_ALIVE);
  // Changes the destination but not the CRC, so the header check must fail.
  bad_header[4] = 0x0B;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ParserStats stats;  // frames is always 1: the keep-alive after the bad part
  };
  // The start pair of a rejected header is not counted as garbage: a 10-byte keep-alive with a bad
  // header CRC adds 8. In the first case 00, FF and the first 05 make 3, and the false start 05 64
  // then runs into the real keep-alive and fails its header CRC. The parser must still find the
  // keep-alive, so it may not drop all the bytes it tried as a header.
  const Case cases[] = {
      {"garbage", hex("00 FF 05 05 64"), {.garbage_bytes = 3, .bad_header_crc = 1}},
      {"bad header crc", bad_header, {.garbage_bytes = 8, .bad_header_crc = 1}},
      {"bad block crc", bad_body, {.bad_body_crc = 1}},
      // A valid header CRC over an impossible LENGTH.
      {"length 4", hex("05 64 04 C4 0A 00 01 00 4E 95"), {.garbage_bytes = 8, .bad_length = 1}},
      // Unconfirmed user data without user data.
      {"no user data", hex("05 64 05 C4 0A 00 01 00 A9 20"), {.malformed = 1}},
      // FCB set in a secondary frame.
      {"secondary with fcb", hex("05 64 05 20 0A 00 01 00 22 E5"), {.malformed = 1}},
  };
  for (const auto& c : cases) {
    FrameParser parser;
    Collector got;
    // The good frame follows in the same read, which shows that the parser recovers without
    // waiting for more input.
    parser.feed(concat({c.bytes, hex(KEEP_ALIVE)}), got);
    EXPECT_EQ(got.frames, frames_text({KEEP_ALIVE})) << c.name;
    const auto& s = parser.stats();
    EXPECT_EQ(s.frames, 1u) << c.name;
    EXPECT_EQ(s.garbage_bytes, c.stats.garbage_bytes) << c.name;
    EXPECT_EQ(s.bad_header_crc, c.stats.bad_header_crc) << c.name;
    EXPECT_EQ(s.bad_length, c.stats.bad_length) << c.name;
    EXPECT_EQ(s.bad_body_crc, c.stats.bad_body_crc) << c.name;
    EXPECT_EQ(s.malformed, c.stats.malformed) << c.name;
  }
}

TEST(FrameParser, LoneStartByteWaitsForTheNextRead) {
  FrameParser parser;
  Collector got;
  // AA can be dropped at once, but 05 may be the first half of a start pair and has to be kept.
  // Only AA counts as garbage in the end.
  parser.feed(hex("AA 05"), got);
  EXPECT_EQ(parser.buffered(), 1u);
  parser.feed(hex("64 05 C9 0A 00 01 00 FE DA"), got);
  EXPECT_EQ(got.frames, frames_text({KEEP_ALIVE}));
  EXPECT_EQ(parser.stats().garbage_bytes, 1u);
}

// Frames buried in random noise all come out, whatever the read sizes, and the buffer stays bounded.
TEST(FrameParser, NoiseAroundFrames) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(42);
  std::vector<uint8_t> stream;
  std::vector<std::string> expected;
  const char* const frames[] = {KEEP_ALIVE, EVENT_RESPONSE, MAX_FRAME, AFTER_MAX};
  for (int i = 0; i < 200; ++i) {
    const size_t noise = rng() % 64;
    // At least about half of the noise bytes are 0x05, so the parser keeps meeting possible frame
    // starts, also directly before a real one.
    for (size_t n = 0; n < noise; ++n) stream.push_back(static_cast<uint8_t>(rng() % 2 ? 0x05 : rng()));
    const char* frame = frames[i % 4];
    const auto bytes = hex(frame);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    expected.push_back(to_hex(bytes));
  }
  FrameParser parser;
  Collector got;
  for (size_t pos = 0; pos < stream.size();) {
    // Reads are 1 to 700 bytes, cut to what remains. The minimum of 1 makes the loop advance each
    // time, and the larger reads can hold several frames.
    const size_t n = std::min<size_t>(1 + rng() % 700, stream.size() - pos);
    parser.feed(std::span(stream).subspan(pos, n), got);
    // Checked after each read, since unconsumed noise would otherwise pile up unseen until the
    // end.
    ASSERT_LE(parser.buffered(), FrameParser::BUFFER_SIZE);
    pos += n;
  }
  EXPECT_EQ(got.frames, expected);
}

}  // namespace

// What a slow line still has to carry of the frame begun: the header's rest before its length is
// known, then the rest of the whole frame; nothing once it is handed out.
TEST(FrameParser, BytesStillToComeOfTheFrameBegun) {
  const auto frame = encode_frame(LinkHeader::unconfirmed_user_data(true, 10, 1), std::vector<uint8_t>(20, 0xAA));
  // The 20 data bytes fill one block of 16 and begin a second, hence two CRCs. The cases below
  // rest on this total of 34.
  ASSERT_EQ(frame.size(), 10u + 20 + 4);
  // Pairs of bytes fed and bytes still due. With 2 bytes in, only the 10-byte header can be
  // counted on, so 8 remain. The third byte is the length, and the answer becomes 34 - 3 = 31.
  // With no input no frame has begun, so the answer is 0, not 10.
  const std::pair<size_t, size_t> cases[] = {{0, 0}, {1, 9}, {2, 8}, {3, 31}, {10, 24}, {33, 1}};
  for (const auto& [fed, to_come] : cases) {
    FrameParser parser;
    parser.feed(std::span(frame).first(fed), [](const Frame&) {});
    EXPECT_EQ(parser.bytes_to_complete(), to_come) << fed << " bytes fed";
  }
  FrameParser parser;
  // feed() returns how many frames it handed out in this call.
  EXPECT_EQ(parser.feed(frame, [](const Frame&) {}), 1u);
  EXPECT_EQ(parser.bytes_to_complete(), 0u);
}
