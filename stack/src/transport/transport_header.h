// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one-byte transport header: FIN, FIR and a 6-bit sequence number.
#include <cstddef>
#include <cstdint>

namespace dnp3::transport {

constexpr uint8_t FIN = 0x80;
constexpr uint8_t FIR = 0x40;
constexpr uint8_t SEQ_MASK = 0x3F;
constexpr size_t MAX_SEGMENT_PAYLOAD = 249;  // 250 link user bytes less this header

struct TransportHeader {
  bool fir = false;
  bool fin = false;
  uint8_t seq = 0;

  uint8_t to_byte() const { return static_cast<uint8_t>((fin ? FIN : 0) | (fir ? FIR : 0) | (seq & SEQ_MASK)); }
  static TransportHeader from_byte(uint8_t b) { return {(b & FIR) != 0, (b & FIN) != 0, uint8_t(b & SEQ_MASK)}; }
  bool operator==(const TransportHeader&) const = default;
};

constexpr uint8_t next_seq(uint8_t seq) { return static_cast<uint8_t>((seq + 1) & SEQ_MASK); }

}  // namespace dnp3::transport
