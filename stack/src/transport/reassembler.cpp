#include "transport/reassembler.h"

namespace dnp3::transport {

Reassembler::Reassembler(size_t maxFragmentSize) : maxSize_(maxFragmentSize) { buffer_.reserve(maxSize_); }

void Reassembler::Reset() {
  inProgress_ = false;
  buffer_.clear();
}

std::optional<std::span<const uint8_t>> Reassembler::Push(std::span<const uint8_t> segment, uint16_t source) {
  if (segment.empty()) {
    ++stats_.dropped;
    return std::nullopt;
  }
  const auto header = TransportHeader::FromByte(segment[0]);
  const auto payload = segment.subspan(1);

  if (header.fir) {
    if (inProgress_) ++stats_.discarded;
    buffer_.clear();
    inProgress_ = true;
    source_ = source;
  } else if (!inProgress_ || header.seq != NextSeq(lastSeq_) || source != source_) {
    // A lost or repeated segment; what was gathered so far stays for the right one.
    ++stats_.dropped;
    return std::nullopt;
  }
  lastSeq_ = header.seq;

  if (buffer_.size() + payload.size() > maxSize_) {
    ++stats_.overflows;
    Reset();
    return std::nullopt;
  }
  buffer_.insert(buffer_.end(), payload.begin(), payload.end());
  if (!header.fin) return std::nullopt;

  inProgress_ = false;
  ++stats_.fragments;
  return std::span<const uint8_t>(buffer_);
}

}  // namespace dnp3::transport
