// SPDX-License-Identifier: Apache-2.0
#pragma once
// Appends application headers, object headers and little-endian object fields to a byte vector;
// used by the request builders and by anything that builds responses (e.g. the simulator).
#include <cstdint>
#include <span>
#include <vector>

#include "app/app_header.h"
#include "dnp3stack/enums.h"

namespace dnp3::app {

class ObjectWriter {
 public:
  explicit ObjectWriter(std::vector<uint8_t>& out) : out_(out) {}

  // [ctrl][func]
  ObjectWriter& request_header(AppControl control, FunctionCode function);
  // [ctrl][func][IIN1][IIN2]
  ObjectWriter& response_header(AppControl control, FunctionCode function, IINField iin);

  // [g][v][qualifier] with no range field; the caller writes the range.
  ObjectWriter& header(uint8_t group, uint8_t variation, uint8_t qualifier);
  // Qualifier 0x06: no range, no objects.
  ObjectWriter& all_objects(uint8_t group, uint8_t variation);
  // Qualifier 0x00: start u8, stop u8, then (stop - start + 1) objects.
  ObjectWriter& range8(uint8_t group, uint8_t variation, uint8_t start, uint8_t stop);
  // Qualifier 0x01: start u16, stop u16.
  ObjectWriter& range16(uint8_t group, uint8_t variation, uint16_t start, uint16_t stop);
  // Qualifier 0x07: count u8.
  ObjectWriter& count8(uint8_t group, uint8_t variation, uint8_t count);
  // Qualifier 0x08: count u16.
  ObjectWriter& count16(uint8_t group, uint8_t variation, uint16_t count);
  // Qualifier 0x17: count u8; each object then starts with Index8().
  ObjectWriter& prefixed8(uint8_t group, uint8_t variation, uint8_t count);
  // Qualifier 0x28: count u16; each object then starts with Index16().
  ObjectWriter& prefixed16(uint8_t group, uint8_t variation, uint16_t count);
  // Qualifier 0x5B: count u8 (1) and size u16, then `size` bytes.
  ObjectWriter& free_format(uint8_t group, uint8_t variation, uint16_t size);

  ObjectWriter& index8(uint8_t index) { return u8(index); }
  ObjectWriter& index16(uint16_t index) { return u16(index); }

  ObjectWriter& u8(uint8_t v);
  ObjectWriter& u16(uint16_t v);
  ObjectWriter& u32(uint32_t v);
  ObjectWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  ObjectWriter& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  ObjectWriter& f32(float v);
  ObjectWriter& f64(double v);
  // DNP3 time: 48-bit milliseconds.
  ObjectWriter& time48(uint64_t ms);
  ObjectWriter& bytes(std::span<const uint8_t> bytes);
  // Packs bits LSB first, ceil(n/8) bytes (g1v1, g10v1, g80v1).
  ObjectWriter& packed_bits(std::span<const bool> bits);
  // Packs 2-bit values LSB first, ceil(n/4) bytes (g3v1).
  ObjectWriter& packed_double_bits(std::span<const DoubleBit> values);

  std::vector<uint8_t>& out() { return out_; }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace dnp3::app
