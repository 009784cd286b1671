// SPDX-License-Identifier: Apache-2.0
#include "link/crc.h"

#include <array>

namespace dnp3::link {
namespace {

// Computes the link CRC one byte at a time from a 256-entry table built at compile time. Appending
// and checking both go through crc16_dnp and use the same low-byte-first order.
constexpr std::array<uint16_t, 256> make_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      // 0xA6BC is 0x3D65 with its bits reversed, to suit a shift to the right.
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA6BC) : static_cast<uint16_t>(crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr auto TABLE = make_table();

}  // namespace

uint16_t crc16_dnp(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) crc = static_cast<uint16_t>(TABLE[(crc ^ b) & 0xFF] ^ (crc >> 8));
  // Empty input gives 0xFFFF, the complement of the initial 0.
  return static_cast<uint16_t>(~crc);
}

void append_crc(std::span<const uint8_t> bytes, uint8_t* out) {
  const uint16_t crc = crc16_dnp(bytes);
  out[0] = static_cast<uint8_t>(crc & 0xFF);
  out[1] = static_cast<uint8_t>(crc >> 8);
}

bool crc_matches(std::span<const uint8_t> bytes, const uint8_t* crc) {
  const uint16_t expected = crc16_dnp(bytes);
  return crc[0] == static_cast<uint8_t>(expected & 0xFF) && crc[1] == static_cast<uint8_t>(expected >> 8);
}

}  // namespace dnp3::link
