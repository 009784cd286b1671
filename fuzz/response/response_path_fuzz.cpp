// SPDX-License-Identifier: Apache-2.0
// The whole receive path of a master: a TCP byte stream -> link frames -> transport reassembly ->
// application header -> response parser -> measurement handler.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/app_header.h"
#include "app/response_parser.h"
#include "link/frame_parser.h"
#include "recording_handler.h"
#include "transport/reassembler.h"

using namespace dnp3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static link::FrameParser parser;  // large buffers: made once, reset per input
  parser.reset();
  transport::Reassembler reassembler(2048);
  test_support::RecordingHandler handler;

  // The first byte picks how the stream is cut into reads, as TCP may deliver it in any pieces.
  const size_t chunk = size ? 1 + data[0] % 64 : 1;
  std::span<const uint8_t> stream(data, size);
  while (!stream.empty()) {
    const auto piece = stream.first(std::min(chunk, stream.size()));
    stream = stream.subspan(piece.size());
    parser.feed(piece, [&](const link::Frame& frame) {
      if (frame.user_data.empty()) return;
      const auto apdu = reassembler.push(frame.user_data, frame.header.src);
      if (!apdu || !app::parse_response_header(*apdu)) return;
      app::parse_and_deliver(apdu->subspan(app::RESPONSE_HEADER_SIZE), handler);
      if (handler.inside_start_end() || !handler.faults.empty()) __builtin_trap();
    });
  }
  return static_cast<int>(handler.rendered.size() & 0);
}
