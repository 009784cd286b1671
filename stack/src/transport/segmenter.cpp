// SPDX-License-Identifier: Apache-2.0
#include "transport/segmenter.h"

namespace dnp3::transport {

// Collects copies of the segments, since the callback's span points into a scratch buffer that the
// next segment overwrites.
std::vector<std::vector<uint8_t>> Segmenter::segment(std::span<const uint8_t> apdu) {
  std::vector<std::vector<uint8_t>> segments;
  segment(apdu, [&](std::span<const uint8_t> s) { segments.emplace_back(s.begin(), s.end()); });
  return segments;
}

}  // namespace dnp3::transport
