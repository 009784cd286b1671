#include "app/object_writer.h"

#include <bit>

namespace dnp3::app {

ObjectWriter& ObjectWriter::RequestHeader(AppControl control, FunctionCode function) {
  return U8(control.ToByte()).U8(static_cast<uint8_t>(function));
}

ObjectWriter& ObjectWriter::ResponseHeader(AppControl control, FunctionCode function, IINField iin) {
  return U8(control.ToByte()).U8(static_cast<uint8_t>(function)).U8(iin.LSB).U8(iin.MSB);
}

ObjectWriter& ObjectWriter::Header(uint8_t group, uint8_t variation, uint8_t qualifier) {
  return U8(group).U8(variation).U8(qualifier);
}

ObjectWriter& ObjectWriter::AllObjects(uint8_t group, uint8_t variation) {
  return Header(group, variation, static_cast<uint8_t>(QualifierCode::ALL_OBJECTS));
}

ObjectWriter& ObjectWriter::Range8(uint8_t group, uint8_t variation, uint8_t start, uint8_t stop) {
  return Header(group, variation, static_cast<uint8_t>(QualifierCode::UINT8_START_STOP)).U8(start).U8(stop);
}

ObjectWriter& ObjectWriter::Range16(uint8_t group, uint8_t variation, uint16_t start, uint16_t stop) {
  return Header(group, variation, static_cast<uint8_t>(QualifierCode::UINT16_START_STOP)).U16(start).U16(stop);
}

ObjectWriter& ObjectWriter::Count8(uint8_t group, uint8_t variation, uint8_t count) {
  return Header(group, variation, static_cast<uint8_t>(QualifierCode::UINT8_CNT)).U8(count);
}

ObjectWriter& ObjectWriter::Count16(uint8_t group, uint8_t variation, uint16_t count) {
  return Header(group, variation, static_cast<uint8_t>(QualifierCode::UINT16_CNT)).U16(count);
}

ObjectWriter& ObjectWriter::Prefixed8(uint8_t group, uint8_t variation, uint8_t count) {
  return Header(group, variation, static_cast<uint8_t>(QualifierCode::UINT8_CNT_UINT8_INDEX)).U8(count);
}

ObjectWriter& ObjectWriter::Prefixed16(uint8_t group, uint8_t variation, uint16_t count) {
  return Header(group, variation, static_cast<uint8_t>(QualifierCode::UINT16_CNT_UINT16_INDEX)).U16(count);
}

ObjectWriter& ObjectWriter::FreeFormat(uint8_t group, uint8_t variation, uint16_t size) {
  return Header(group, variation, static_cast<uint8_t>(QualifierCode::UINT16_FREE_FORMAT)).U8(1).U16(size);
}

ObjectWriter& ObjectWriter::U8(uint8_t v) {
  out_.push_back(v);
  return *this;
}

ObjectWriter& ObjectWriter::U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }

ObjectWriter& ObjectWriter::U32(uint32_t v) {
  return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
}

ObjectWriter& ObjectWriter::F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }

ObjectWriter& ObjectWriter::F64(double v) {
  const auto bits = std::bit_cast<uint64_t>(v);
  return U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
}

ObjectWriter& ObjectWriter::Time48(uint64_t ms) {
  return U32(static_cast<uint32_t>(ms)).U16(static_cast<uint16_t>(ms >> 32));
}

ObjectWriter& ObjectWriter::Bytes(std::span<const uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

ObjectWriter& ObjectWriter::PackedBits(std::span<const bool> bits) {
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t byte = 0;
    for (size_t b = 0; b < 8 && i + b < bits.size(); ++b) byte = static_cast<uint8_t>(byte | (bits[i + b] ? 1u << b : 0));
    U8(byte);
  }
  return *this;
}

ObjectWriter& ObjectWriter::PackedDoubleBits(std::span<const DoubleBit> values) {
  for (size_t i = 0; i < values.size(); i += 4) {
    uint8_t byte = 0;
    for (size_t b = 0; b < 4 && i + b < values.size(); ++b) {
      byte = static_cast<uint8_t>(byte | (static_cast<uint8_t>(values[i + b]) & 3u) << (2 * b));
    }
    U8(byte);
  }
  return *this;
}

}  // namespace dnp3::app
