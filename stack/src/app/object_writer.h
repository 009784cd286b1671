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
  ObjectWriter& RequestHeader(AppControl control, FunctionCode function);
  // [ctrl][func][IIN1][IIN2]
  ObjectWriter& ResponseHeader(AppControl control, FunctionCode function, IINField iin);

  // [g][v][qualifier] with no range field; the caller writes the range.
  ObjectWriter& Header(uint8_t group, uint8_t variation, uint8_t qualifier);
  // Qualifier 0x06: no range, no objects.
  ObjectWriter& AllObjects(uint8_t group, uint8_t variation);
  // Qualifier 0x00: start u8, stop u8, then (stop - start + 1) objects.
  ObjectWriter& Range8(uint8_t group, uint8_t variation, uint8_t start, uint8_t stop);
  // Qualifier 0x01: start u16, stop u16.
  ObjectWriter& Range16(uint8_t group, uint8_t variation, uint16_t start, uint16_t stop);
  // Qualifier 0x07: count u8.
  ObjectWriter& Count8(uint8_t group, uint8_t variation, uint8_t count);
  // Qualifier 0x08: count u16.
  ObjectWriter& Count16(uint8_t group, uint8_t variation, uint16_t count);
  // Qualifier 0x17: count u8; each object then starts with Index8().
  ObjectWriter& Prefixed8(uint8_t group, uint8_t variation, uint8_t count);
  // Qualifier 0x28: count u16; each object then starts with Index16().
  ObjectWriter& Prefixed16(uint8_t group, uint8_t variation, uint16_t count);
  // Qualifier 0x5B: count u8 (1) and size u16, then `size` bytes.
  ObjectWriter& FreeFormat(uint8_t group, uint8_t variation, uint16_t size);

  ObjectWriter& Index8(uint8_t index) { return U8(index); }
  ObjectWriter& Index16(uint16_t index) { return U16(index); }

  ObjectWriter& U8(uint8_t v);
  ObjectWriter& U16(uint16_t v);
  ObjectWriter& U32(uint32_t v);
  ObjectWriter& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
  ObjectWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  ObjectWriter& F32(float v);
  ObjectWriter& F64(double v);
  // DNP3 time: 48-bit milliseconds.
  ObjectWriter& Time48(uint64_t ms);
  ObjectWriter& Bytes(std::span<const uint8_t> bytes);
  // Packs bits LSB first, ceil(n/8) bytes (g1v1, g10v1, g80v1).
  ObjectWriter& PackedBits(std::span<const bool> bits);
  // Packs 2-bit values LSB first, ceil(n/4) bytes (g3v1).
  ObjectWriter& PackedDoubleBits(std::span<const DoubleBit> values);

  std::vector<uint8_t>& Out() { return out_; }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace dnp3::app
