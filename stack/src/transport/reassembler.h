// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reassembles transport segments into whole application fragments up to a size limit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transport/transport_header.h"

namespace dnp3::transport {

struct ReassemblerStats {
  uint64_t fragments = 0;  // whole fragments handed out
  uint64_t dropped = 0;    // segments dropped: empty, no fragment in progress, wrong seq or source
  uint64_t discarded = 0;  // partial fragments abandoned by a new FIR
  uint64_t overflows = 0;  // fragments dropped for exceeding the limit
};

class Reassembler {
 public:
  explicit Reassembler(size_t max_fragment_size = 2048);

  // Takes one segment (transport header + payload) from link source `source`. Returns the whole
  // APDU when this segment completes one; the span is valid until the next call.
  std::optional<std::span<const uint8_t>> push(std::span<const uint8_t> segment, uint16_t source = 0);

  // Drops a partial fragment (link down).
  void reset();

  bool in_progress() const { return in_progress_; }
  const ReassemblerStats& stats() const { return stats_; }

 private:
  size_t max_size_;
  std::vector<uint8_t> buffer_;
  bool in_progress_ = false;
  uint8_t last_seq_ = 0;
  uint16_t source_ = 0;
  ReassemblerStats stats_;
};

}  // namespace dnp3::transport
