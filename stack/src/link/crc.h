// SPDX-License-Identifier: Apache-2.0
#pragma once
// CRC-16/DNP: the checksum of every link header and user-data block.
#include <cstdint>
#include <span>

namespace dnp3::link {

// Reflected polynomial 0x3D65, init 0, final complement; sent low byte first.
uint16_t crc16_dnp(std::span<const uint8_t> bytes);

// Writes the CRC of bytes[0, n) into out[0..1], low byte first.
void append_crc(std::span<const uint8_t> bytes, uint8_t* out);

// True if the two bytes after `bytes` (in `crc`) hold the CRC of `bytes`.
bool crc_matches(std::span<const uint8_t> bytes, const uint8_t* crc);

}  // namespace dnp3::link
