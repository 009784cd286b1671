// SPDX-License-Identifier: Apache-2.0
// The receive path of the simulated outstation: a TCP byte stream -> link frames -> transport
// reassembly -> request parsing and the outstation's answers, which are then segmented and framed
// as they would be sent. A second mode hands length-prefixed APDUs straight to the outstation, so
// that sequences of requests (select then operate, read then confirm) are reached more often.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "link/frame_parser.h"
#include "link/link_frame.h"
#include "outstation/database.h"
#include "outstation/outstation.h"
#include "transport/reassembler.h"
#include "transport/segmenter.h"

using namespace dnp3;

namespace {

constexpr size_t K_MAX_FRAGMENT = 2048;

void check(bool ok) {
  if (!ok) std::abort();
}

class Harness {
 public:
  Harness() : station_(config(), outstation::default_database(), {}, [] { return uint64_t{1'700'000'000'000}; }) {
    station_.open(now_);
  }

  void request(std::span<const uint8_t> apdu) {
    station_.receive(apdu, now_);
    drain();
  }

  // Lets time pass up to the next deadline, so confirm timeouts fire between requests.
  void advance(uint8_t step) {
    now_ += std::chrono::milliseconds(step) * 100;
    if (auto due = station_.deadline(); due && *due <= now_) station_.tick(now_);
    drain();
  }

 private:
  static outstation::OutstationConfig config() {
    outstation::OutstationConfig c;
    c.max_fragment = 249;  // small, so that reads span several fragments
    c.event_capacity = 50;
    c.unsolicited_classes = 0x0E;
    return c;
  }

  void drain() {
    station_.service(now_);
    for (const auto& out : station_.take_output()) {
      check(out.apdu.size() >= 4 && out.apdu.size() <= 249);
      frames_.clear();
      segmenter_.segment(out.apdu, [&](std::span<const uint8_t> segment) {
        link::encode_frame(link::LinkHeader::unconfirmed_user_data(false, 1, 10), segment, frames_);
      });
      // What leaves must come back as the same APDU through the master's receive path.
      size_t seen = 0;
      parser_.reset();
      reassembler_.reset();
      parser_.feed(frames_, [&](const link::Frame& frame) {
        if (auto apdu = reassembler_.push(frame.user_data, frame.header.src)) {
          check(std::equal(apdu->begin(), apdu->end(), out.apdu.begin(), out.apdu.end()));
          ++seen;
        }
      });
      check(seen == 1);
    }
    check(station_.events().size() <= station_.events().capacity());
  }

  outstation::Outstation::Clock::time_point now_{};
  outstation::Outstation station_;
  transport::Segmenter segmenter_;
  link::FrameParser parser_;
  transport::Reassembler reassembler_{K_MAX_FRAGMENT};
  std::vector<uint8_t> frames_;
};

// Mode 0: the input is a byte stream from the master, cut into reads of `chunk` bytes.
void stream(Harness& harness, std::span<const uint8_t> input, size_t chunk) {
  static link::FrameParser parser;  // large buffers: made once, reset per input
  parser.reset();
  transport::Reassembler reassembler(K_MAX_FRAGMENT);
  while (!input.empty()) {
    const auto piece = input.first(std::min(chunk, input.size()));
    input = input.subspan(piece.size());
    parser.feed(piece, [&](const link::Frame& frame) {
      if (frame.user_data.empty()) return;
      if (auto apdu = reassembler.push(frame.user_data, frame.header.src)) harness.request(*apdu);
    });
    harness.advance(static_cast<uint8_t>(piece.size()));
  }
}

// Mode 1: each APDU is preceded by its length and by the time that passes before it.
void apdus(Harness& harness, std::span<const uint8_t> input) {
  while (input.size() >= 2) {
    harness.advance(input[0]);
    const size_t n = std::min<size_t>(input[1], input.size() - 2);
    harness.request(input.subspan(2, n));
    input = input.subspan(2 + n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Harness harness;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if (data[0] & 0x80) {
    apdus(harness, rest);
  } else {
    stream(harness, rest, 1 + data[0] % 64);
  }
  return 0;
}
