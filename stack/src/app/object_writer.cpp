// SPDX-License-Identifier: Apache-2.0
#include "app/object_writer.h"

#include <bit>

namespace dnp3::app {

// Builds DNP3 application data by appending bytes to a vector that the caller owns and that must
// outlive the writer. Wider integers, floats and times are split down to u8(), low byte first,
// while bytes() inserts a whole span at once. Each call returns the writer, so a chain reads in
// wire order: application header, object header, then objects. The writer does not compare the
// objects with the range or count announced before them; the caller keeps those in step.
ObjectWriter& ObjectWriter::request_header(AppControl control, FunctionCode function) {
  return u8(control.to_byte()).u8(static_cast<uint8_t>(function));
}

ObjectWriter& ObjectWriter::response_header(AppControl control, FunctionCode function, IINField iin) {
  return u8(control.to_byte()).u8(static_cast<uint8_t>(function)).u8(iin.LSB).u8(iin.MSB);
}

ObjectWriter& ObjectWriter::header(uint8_t group, uint8_t variation, uint8_t qualifier) {
  return u8(group).u8(variation).u8(qualifier);
}

ObjectWriter& ObjectWriter::all_objects(uint8_t group, uint8_t variation) {
  return header(group, variation, static_cast<uint8_t>(QualifierCode::ALL_OBJECTS));
}

ObjectWriter& ObjectWriter::range8(uint8_t group, uint8_t variation, uint8_t start, uint8_t stop) {
  return header(group, variation, static_cast<uint8_t>(QualifierCode::UINT8_START_STOP)).u8(start).u8(stop);
}

ObjectWriter& ObjectWriter::range16(uint8_t group, uint8_t variation, uint16_t start, uint16_t stop) {
  return header(group, variation, static_cast<uint8_t>(QualifierCode::UINT16_START_STOP)).u16(start).u16(stop);
}

ObjectWriter& ObjectWriter::count8(uint8_t group, uint8_t variation, uint8_t count) {
  return header(group, variation, static_cast<uint8_t>(QualifierCode::UINT8_CNT)).u8(count);
}

ObjectWriter& ObjectWriter::count16(uint8_t group, uint8_t variation, uint16_t count) {
  return header(group, variation, static_cast<uint8_t>(QualifierCode::UINT16_CNT)).u16(count);
}

ObjectWriter& ObjectWriter::prefixed8(uint8_t group, uint8_t variation, uint8_t count) {
  return header(group, variation, static_cast<uint8_t>(QualifierCode::UINT8_CNT_UINT8_INDEX)).u8(count);
}

ObjectWriter& ObjectWriter::prefixed16(uint8_t group, uint8_t variation, uint16_t count) {
  return header(group, variation, static_cast<uint8_t>(QualifierCode::UINT16_CNT_UINT16_INDEX)).u16(count);
}

ObjectWriter& ObjectWriter::free_format(uint8_t group, uint8_t variation, uint16_t size) {
  // The count is fixed at 1, since the parser has an error code for any other; `size` is the byte
  // length of what the caller appends next.
  return header(group, variation, static_cast<uint8_t>(QualifierCode::UINT16_FREE_FORMAT)).u8(1).u16(size);
}

ObjectWriter& ObjectWriter::u8(uint8_t v) {
  out_.push_back(v);
  return *this;
}

// Low byte first: 0x1234 goes out as 0x34, 0x12.
ObjectWriter& ObjectWriter::u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }

ObjectWriter& ObjectWriter::u32(uint32_t v) {
  return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16));
}

ObjectWriter& ObjectWriter::f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }

ObjectWriter& ObjectWriter::f64(double v) {
  const auto bits = std::bit_cast<uint64_t>(v);
  return u32(static_cast<uint32_t>(bits)).u32(static_cast<uint32_t>(bits >> 32));
}

// Six bytes, low 32 bits first. Bits 48 and up are dropped, so `ms` must be below 2^48.
ObjectWriter& ObjectWriter::time48(uint64_t ms) {
  return u32(static_cast<uint32_t>(ms)).u16(static_cast<uint16_t>(ms >> 32));
}

ObjectWriter& ObjectWriter::bytes(std::span<const uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

ObjectWriter& ObjectWriter::packed_bits(std::span<const bool> bits) {
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t byte = 0;
    // The second condition ends a partial last byte and leaves its high bits zero: 10 bits give
    // two bytes, the second using bits 0 and 1.
    for (size_t b = 0; b < 8 && i + b < bits.size(); ++b)
      byte = static_cast<uint8_t>(byte | (bits[i + b] ? 1u << b : 0));
    u8(byte);
  }
  return *this;
}

ObjectWriter& ObjectWriter::packed_double_bits(std::span<const DoubleBit> values) {
  for (size_t i = 0; i < values.size(); i += 4) {
    uint8_t byte = 0;
    for (size_t b = 0; b < 4 && i + b < values.size(); ++b) {
      // Four values share a byte at shifts 0, 2, 4 and 6, and the mask keeps each out of its
      // neighbours' bits. Values 1, 2, 0, 3 give 0x01 | 0x08 | 0x00 | 0xC0 = 0xC9.
      byte = static_cast<uint8_t>(byte | (static_cast<uint8_t>(values[i + b]) & 3u) << (2 * b));
    }
    u8(byte);
  }
  return *this;
}

}  // namespace dnp3::app
