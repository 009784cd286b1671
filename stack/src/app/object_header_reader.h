#pragma once
// Walks the object headers of an application fragment (the bytes after the application header):
// group, variation, qualifier, range or count, and where each header's objects lie.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/parse_error.h"

namespace dnp3::app {

namespace qualifier {
constexpr uint8_t UINT8_START_STOP = 0x00;
constexpr uint8_t UINT16_START_STOP = 0x01;
constexpr uint8_t ALL_OBJECTS = 0x06;
constexpr uint8_t UINT8_CNT = 0x07;
constexpr uint8_t UINT16_CNT = 0x08;
constexpr uint8_t UINT8_CNT_UINT8_INDEX = 0x17;
constexpr uint8_t UINT16_CNT_UINT16_INDEX = 0x28;
constexpr uint8_t UINT16_FREE_FORMAT = 0x5B;
}  // namespace qualifier

struct ObjectHeader {
  uint8_t group = 0;
  uint8_t variation = 0;
  uint8_t qualifier = 0;
  uint32_t header_index = 0;  // 0-based position in the fragment
  size_t offset = 0;          // of the group byte within the object bytes
  uint16_t start = 0;         // range qualifiers: first index (stop = start + count - 1)
  uint16_t stop = 0;
  uint32_t count = 0;         // objects in the header; 0 for 0x06
  uint16_t free_format_size = 0;
  std::span<const uint8_t> objects;  // object bytes, index prefixes included

  bool is_range() const { return qualifier == 0x00 || qualifier == 0x01; }
  // Bytes of the index written before each object: 0, 1 (0x17) or 2 (0x28).
  size_t prefix_size() const { return qualifier == 0x17 ? 1 : qualifier == 0x28 ? 2 : 0; }
};

// What a header must satisfy beyond its structure (known qualifier, sane range or count, objects
// present).
enum class HeaderRules : uint8_t {
  RESPONSE,            // objects follow, and each object only with the qualifiers a response may use
  REQUEST_OBJECTS,     // objects follow (WRITE, SELECT, OPERATE, ...), any qualifier
  REQUEST_NO_OBJECTS,  // READ and the like: headers only, unknown objects pass
};

// Never reads past `bytes`.
class ObjectHeaderReader {
 public:
  explicit ObjectHeaderReader(std::span<const uint8_t> bytes, HeaderRules rules = HeaderRules::RESPONSE)
      : bytes_(bytes), rules_(rules) {}

  bool done() const { return pos_ >= bytes_.size(); }
  // The next header; after an error the reader is done.
  Result<ObjectHeader> next();

 private:
  ParseError fail(ParseErrorCode code, const ObjectHeader& h);

  std::span<const uint8_t> bytes_;
  HeaderRules rules_;
  size_t pos_ = 0;
  uint32_t index_ = 0;
};

}  // namespace dnp3::app
