// SPDX-License-Identifier: Apache-2.0
// Every captured frame, streamed through the link parser and transport
// reassembly, must come out as its decode in frames.jsonl says. Skips without the captures
// (fails under CI=true).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "captures_present.h"
#include "hex.h"
#include "link/frame_parser.h"
#include "link/link_frame.h"
#include "transport/reassembler.h"

using namespace dnp3;
using test_support::hex;
using test_support::to_hex;

namespace {

// Replays captured traffic through the link parser and the reassembler and compares each result
// with its recorded decode. Frames are grouped by capture and direction, since transport sequences
// and split frames make sense only within one direction. The test joins the bytes of a group into
// one stream, feeds it in pieces, and matches each parsed frame with the next CapturedFrame by
// position. File order must therefore be kept within a group.
struct CapturedFrame {
  std::string where;  // capture and packet, for messages
  std::vector<uint8_t> bytes;
  std::string apdu;  // hex of the APDU this frame completes, if any
  uint8_t control = 0;
  uint16_t dest = 0;
  uint16_t src = 0;
};

// Keys look like "<capture> <direction>". Lines that are not JSON objects are skipped, and a file
// that cannot be opened gives an empty map, which the test rejects.
std::map<std::string, std::vector<CapturedFrame>> load_streams(const std::filesystem::path& file) {
  std::map<std::string, std::vector<CapturedFrame>> streams;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    rapidjson::Document doc;
    doc.Parse(line.c_str());
    if (doc.HasParseError() || !doc.IsObject()) continue;
    CapturedFrame f;
    f.where = std::string(doc["capture"].GetString()) + " packet " + std::to_string(doc["packet"].GetInt());
    f.bytes = hex(doc["frame_hex"].GetString());
    // Going through bytes and back gives the text the same spelling as to_hex output, so the later
    // comparison is one of plain strings. A missing or null value leaves apdu empty.
    if (doc.HasMember("apdu_hex") && doc["apdu_hex"].IsString()) f.apdu = to_hex(hex(doc["apdu_hex"].GetString()));
    const auto& link = doc["link"];
    f.control = static_cast<uint8_t>(link["control"].GetInt());
    f.dest = static_cast<uint16_t>(link["destination"].GetInt());
    f.src = static_cast<uint16_t>(link["source"].GetInt());
    streams[std::string(doc["capture"].GetString()) + " " + doc["direction"].GetString()].push_back(std::move(f));
  }
  return streams;
}

TEST(Captures, EveryFrameDecodesAndReassembles) {
  const std::filesystem::path file = std::filesystem::path(CAPTURES_DIR) / "frames.jsonl";
  REQUIRE_CAPTURES(std::filesystem::exists(file), file);
  const auto streams = load_streams(file);
  ASSERT_FALSE(streams.empty());
  size_t frames = 0;
  size_t apdus = 0;
  for (const auto& [name, captured] : streams) {
    std::vector<uint8_t> stream;
    for (const auto& f : captured) stream.insert(stream.end(), f.bytes.begin(), f.bytes.end());

    // Parser and reassembler are new for each stream, so no partial frame or segment leaks into
    // the next one.
    link::FrameParser parser;
    transport::Reassembler reassembler(2048);
    size_t i = 0;
    // Odd read sizes so that frames straddle reads.
    for (size_t pos = 0; pos < stream.size(); pos += 97) {
      // The minimum trims the last piece: a stream of 200 bytes is fed as 97, 97 and 6.
      parser.feed(std::span(stream).subspan(pos, std::min<size_t>(97, stream.size() - pos)),
                  [&, &captured = captured, &name = name](const link::Frame& frame) {
                    // Guards the index below against surplus frames. It leaves only this callback,
                    // so parsing goes on.
                    ASSERT_LT(i, captured.size()) << name;
                    const auto& want = captured[i++];
                    EXPECT_EQ(frame.header.control(), want.control) << want.where;
                    EXPECT_EQ(frame.header.dest, want.dest) << want.where;
                    EXPECT_EQ(frame.header.src, want.src) << want.where;
                    EXPECT_EQ(to_hex(link::encode_frame(frame.header, frame.user_data)), to_hex(want.bytes))
                        << want.where;
                    std::string apdu;
                    // A frame without user data has nothing to reassemble, and its apdu stays
                    // empty, as it must in the recording.
                    if (!frame.user_data.empty()) {
                      if (auto out = reassembler.push(frame.user_data, frame.header.src)) apdu = to_hex(*out);
                    }
                    EXPECT_EQ(apdu, want.apdu) << want.where;
                    apdus += !apdu.empty();
                  });
    }
    // The callback catches surplus frames; this catches missing ones.
    EXPECT_EQ(i, captured.size()) << name;
    EXPECT_EQ(parser.stats().garbage_bytes + parser.stats().bad_header_crc + parser.stats().bad_body_crc, 0u) << name;
    frames += i;
  }
  EXPECT_EQ(frames, 458u);  // the nine two-program captures and the four of the second library
  // Empty strings on both sides would satisfy the comparisons above, so a minimum number of real
  // APDUs is required.
  EXPECT_GT(apdus, 200u);
}

}  // namespace
