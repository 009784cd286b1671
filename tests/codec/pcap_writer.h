// SPDX-License-Identifier: Apache-2.0
#pragma once
// Writes link frames into a libpcap file as TCP segments from a master to port 20000, so that
// an independent dissector can read them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace codec_test {

class PcapWriter {
 public:
  // One TCP segment (Ethernet/IPv4/TCP around the payload), master 127.0.0.1:40000 -> :20000.
  void add(std::span<const uint8_t> payload);
  bool save(const std::string& path) const;

 private:
  std::vector<uint8_t> bytes_;
  uint32_t tcp_seq_ = 1000;
  uint32_t packets_ = 0;
};

}  // namespace codec_test
