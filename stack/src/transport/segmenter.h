// SPDX-License-Identifier: Apache-2.0
#pragma once
// Splits application fragments into transport segments with a running sequence number.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "transport/transport_header.h"

namespace dnp3::transport {

class Segmenter {
 public:
  // Returns the segments (header byte + up to 249 APDU bytes) of one APDU, FIR on the first and
  // FIN on the last; the sequence continues from the previous call and is never reset.
  std::vector<std::vector<uint8_t>> segment(std::span<const uint8_t> apdu);

  // Calls onSegment(std::span<const uint8_t>) for each segment, using one scratch buffer.
  template <class OnSegment>
  void segment(std::span<const uint8_t> apdu, OnSegment&& on_segment) {
    uint8_t segment[1 + MAX_SEGMENT_PAYLOAD];
    size_t pos = 0;
    do {
      const size_t n = std::min(MAX_SEGMENT_PAYLOAD, apdu.size() - pos);
      segment[0] = TransportHeader{pos == 0, pos + n == apdu.size(), seq_}.to_byte();
      const auto payload = apdu.subspan(pos, n);
      std::copy(payload.begin(), payload.end(), segment + 1);
      seq_ = next_seq(seq_);
      pos += n;
      on_segment(std::span<const uint8_t>(segment, n + 1));
    } while (pos < apdu.size());
  }

  uint8_t next_sequence() const { return seq_; }
  void set_next_sequence(uint8_t seq) { seq_ = seq & SEQ_MASK; }

 private:
  uint8_t seq_ = 0;
};

}  // namespace dnp3::transport
