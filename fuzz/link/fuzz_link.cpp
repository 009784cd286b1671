// Link stream parser + transport reassembly over arbitrary bytes in arbitrary read sizes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "link/frame_parser.h"
#include "link/link_frame.h"
#include "transport/reassembler.h"

namespace {

constexpr size_t kMaxFragment = 2048;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read size, so the same frames arrive split in different places.
  const size_t chunk = 1 + data[0] % 64;
  std::span<const uint8_t> input(data + 1, size - 1);

  dnp3::link::FrameParser parser;
  dnp3::transport::Reassembler reassembler(kMaxFragment);
  auto onFrame = [&](const dnp3::link::Frame& frame) {
    Check(frame.userData.size() <= dnp3::link::MAX_USER_DATA);
    Check(dnp3::link::IsWellFormed(frame.header, frame.userData.size()));
    // A frame handed out must encode back to a frame the parser accepts unchanged.
    const auto bytes = dnp3::link::EncodeFrame(frame.header, frame.userData);
    dnp3::link::FrameParser again;
    size_t seen = 0;
    again.Feed(bytes, [&](const dnp3::link::Frame& copy) {
      Check(copy.header == frame.header);
      Check(std::equal(copy.userData.begin(), copy.userData.end(), frame.userData.begin(), frame.userData.end()));
      ++seen;
    });
    Check(seen == 1);
    if (!frame.userData.empty()) {
      if (auto apdu = reassembler.Push(frame.userData, frame.header.src)) Check(apdu->size() <= kMaxFragment);
    }
  };
  while (!input.empty()) {
    const size_t n = std::min(chunk, input.size());
    parser.Feed(input.first(n), onFrame);
    Check(parser.Buffered() <= dnp3::link::FrameParser::BUFFER_SIZE);
    input = input.subspan(n);
  }
  return 0;
}
