// SPDX-License-Identifier: Apache-2.0
#pragma once
// Telling who called: the bytes of a connection not yet matched, read until the first valid frame
// from an outstation, and kept so that the channel it is handed to parses that frame too; the
// probe a silent caller is sent; the networks an outstation's calls may come from.
#include <asio.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "link/frame_parser.h"

namespace dnp3 {

class CallerIdentifier {
 public:
  // A caller that sends this many bytes without one valid frame from an outstation is not DNP3
  // (kept() holds at most this and one read more).
  static constexpr size_t MAX_KEPT = 2048;
  static constexpr size_t MAX_SEEN = 8;

  // The header of the first valid frame an outstation sent (DIR = 0) in the bytes so far, once it
  // has arrived; the bytes are kept either way. Frames in the master's direction are only noted.
  std::optional<link::LinkHeader> feed(std::span<const uint8_t> bytes);
  // Too many bytes without a frame: give up on the caller.
  bool overflowed() const { return kept_.size() >= MAX_KEPT && !found_; }
  // Every byte received so far, from the first.
  const std::vector<uint8_t>& kept() const { return kept_; }
  std::vector<uint8_t> take_kept() { return std::move(kept_); }
  // (SRC, DEST) of the valid frames so far, at most MAX_SEEN.
  const std::vector<std::pair<uint16_t, uint16_t>>& seen() const { return seen_; }

 private:
  link::FrameParser parser_;
  std::vector<uint8_t> kept_;
  std::vector<std::pair<uint16_t, uint16_t>> seen_;
  bool found_ = false;
};

// REQUEST_LINK_STATUS from the master (DIR = 1, PRM = 1) to `outstation`: any outstation answers it
// with LINK_STATUS, whether or not it has reset its link.
std::vector<uint8_t> probe_frame(uint16_t outstation, uint16_t master);

// The networks of an outstation's "from": empty admits every address.
class Networks {
 public:
  // Throws std::invalid_argument naming the entry that is not ADDRESS/PREFIX (a bare address is
  // one host).
  static Networks parse(const std::vector<std::string>& cidrs);
  bool admits(const asio::ip::address& address) const;
  bool empty() const { return v4_.empty() && v6_.empty(); }

 private:
  std::vector<asio::ip::network_v4> v4_;
  std::vector<asio::ip::network_v6> v6_;
};

}  // namespace dnp3
