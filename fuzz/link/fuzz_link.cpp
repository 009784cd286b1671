// SPDX-License-Identifier: Apache-2.0
// Link stream parser + transport reassembly over arbitrary bytes in arbitrary read sizes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "link/frame_parser.h"
#include "link/link_frame.h"
#include "transport/reassembler.h"

namespace {

constexpr size_t K_MAX_FRAGMENT = 2048;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read size, so the same frames arrive split in different places.
  const size_t chunk = 1 + data[0] % 64;
  std::span<const uint8_t> input(data + 1, size - 1);

  dnp3::link::FrameParser parser;
  dnp3::transport::Reassembler reassembler(K_MAX_FRAGMENT);
  auto on_frame = [&](const dnp3::link::Frame& frame) {
    check(frame.user_data.size() <= dnp3::link::MAX_USER_DATA);
    check(dnp3::link::is_well_formed(frame.header, frame.user_data.size()));
    // A frame handed out must encode back to a frame the parser accepts unchanged.
    const auto bytes = dnp3::link::encode_frame(frame.header, frame.user_data);
    dnp3::link::FrameParser again;
    size_t seen = 0;
    again.feed(bytes, [&](const dnp3::link::Frame& copy) {
      check(copy.header == frame.header);
      check(std::equal(copy.user_data.begin(), copy.user_data.end(), frame.user_data.begin(), frame.user_data.end()));
      ++seen;
    });
    check(seen == 1);
    if (!frame.user_data.empty()) {
      if (auto apdu = reassembler.push(frame.user_data, frame.header.src)) check(apdu->size() <= K_MAX_FRAGMENT);
    }
  };
  while (!input.empty()) {
    const size_t n = std::min(chunk, input.size());
    parser.feed(input.first(n), on_frame);
    check(parser.buffered() <= dnp3::link::FrameParser::BUFFER_SIZE);
    input = input.subspan(n);
  }
  return 0;
}
