// SPDX-License-Identifier: Apache-2.0
#include "transport/reassembler.h"

namespace dnp3::transport {

// Gathers segments into one buffer: a FIR starts over, any other segment must carry the next
// sequence number from the same source, and a FIN hands out a view of the buffer.
Reassembler::Reassembler(size_t max_fragment_size) : max_size_(max_fragment_size) { buffer_.reserve(max_size_); }

void Reassembler::reset() {
  in_progress_ = false;
  buffer_.clear();
}

std::optional<std::span<const uint8_t>> Reassembler::push(std::span<const uint8_t> segment, uint16_t source) {
  if (segment.empty()) {
    ++stats_.dropped;
    return std::nullopt;
  }
  const auto header = TransportHeader::from_byte(segment[0]);
  const auto payload = segment.subspan(1);

  if (header.fir) {
    if (in_progress_) ++stats_.discarded;
    buffer_.clear();
    in_progress_ = true;
    source_ = source;
  } else if (!in_progress_ || header.seq != next_seq(last_seq_) || source != source_) {
    // A lost or repeated segment; what was gathered so far stays for the right one.
    ++stats_.dropped;
    return std::nullopt;
  }
  last_seq_ = header.seq;

  // A fragment of exactly max_size_ bytes still fits. After the reset its remaining segments count
  // as dropped until a FIR arrives.
  if (buffer_.size() + payload.size() > max_size_) {
    ++stats_.overflows;
    reset();
    return std::nullopt;
  }
  buffer_.insert(buffer_.end(), payload.begin(), payload.end());
  if (!header.fin) return std::nullopt;

  // The bytes stay in the buffer because the returned span points into it; the next FIR clears
  // them.
  in_progress_ = false;
  ++stats_.fragments;
  return std::span<const uint8_t>(buffer_);
}

}  // namespace dnp3::transport
