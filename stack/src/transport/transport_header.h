#pragma once
// The one-byte transport header: FIN, FIR and a 6-bit sequence number.
#include <cstddef>
#include <cstdint>

namespace dnp3::transport {

constexpr uint8_t kFin = 0x80;
constexpr uint8_t kFir = 0x40;
constexpr uint8_t kSeqMask = 0x3F;
constexpr size_t kMaxSegmentPayload = 249;  // 250 link user bytes less this header

struct TransportHeader {
  bool fir = false;
  bool fin = false;
  uint8_t seq = 0;

  uint8_t ToByte() const {
    return static_cast<uint8_t>((fin ? kFin : 0) | (fir ? kFir : 0) | (seq & kSeqMask));
  }
  static TransportHeader FromByte(uint8_t b) { return {(b & kFir) != 0, (b & kFin) != 0, uint8_t(b & kSeqMask)}; }
  bool operator==(const TransportHeader&) const = default;
};

constexpr uint8_t NextSeq(uint8_t seq) { return static_cast<uint8_t>((seq + 1) & kSeqMask); }

}  // namespace dnp3::transport
