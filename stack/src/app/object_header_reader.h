// SPDX-License-Identifier: Apache-2.0
#pragma once
// Walks the object headers of an application fragment (the bytes after the application header):
// group, variation, qualifier, range or count, and where each header's objects lie. Used for
// responses by the master and for requests by the simulated outstation.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/parse_error.h"

namespace dnp3::app {

// Qualifier bytes: the high nibble says what precedes each object (nothing, or an index of 1, 2 or
// 4 bytes; 5 = a 2-byte size for free format), the low nibble the range field.
namespace qualifier {
constexpr uint8_t UINT8_START_STOP = 0x00;
constexpr uint8_t UINT16_START_STOP = 0x01;
constexpr uint8_t UINT32_START_STOP = 0x02;
constexpr uint8_t ALL_OBJECTS = 0x06;
constexpr uint8_t UINT8_CNT = 0x07;
constexpr uint8_t UINT16_CNT = 0x08;
constexpr uint8_t UINT32_CNT = 0x09;
constexpr uint8_t UINT8_CNT_UINT8_INDEX = 0x17;
constexpr uint8_t UINT16_CNT_UINT8_INDEX = 0x18;
constexpr uint8_t UINT32_CNT_UINT8_INDEX = 0x19;
constexpr uint8_t UINT8_CNT_UINT16_INDEX = 0x27;
constexpr uint8_t UINT16_CNT_UINT16_INDEX = 0x28;
constexpr uint8_t UINT32_CNT_UINT16_INDEX = 0x29;
constexpr uint8_t UINT8_CNT_UINT32_INDEX = 0x37;
constexpr uint8_t UINT16_CNT_UINT32_INDEX = 0x38;
constexpr uint8_t UINT32_CNT_UINT32_INDEX = 0x39;
constexpr uint8_t UINT16_FREE_FORMAT = 0x5B;

// How a qualifier lays out its range field and objects.
struct Layout {
  uint8_t width = 0;   // bytes of each number of the range field: start and stop, or the count
  uint8_t prefix = 0;  // bytes of the index before each object: 0, 1, 2 or 4
  bool range = false;  // start-stop; otherwise a count (or nothing, for 0x06)
};
// Empty for a qualifier this codec does not read.
constexpr std::optional<Layout> layout(uint8_t q) {
  const uint8_t code = q & 0x0F;
  const uint8_t width = code == 0 || code == 7 ? 1 : code == 1 || code == 8 ? 2 : 4;
  switch (q >> 4) {
    case 0:
      if (code <= 2) return Layout{width, 0, true};
      if (code == 6) return Layout{0, 0, false};
      if (code >= 7 && code <= 9) return Layout{width, 0, false};
      return std::nullopt;
    case 1:
    case 2:
    case 3:
      if (code < 7 || code > 9) return std::nullopt;
      return Layout{width, static_cast<uint8_t>(q >> 4 == 3 ? 4 : q >> 4), false};
    default:
      if (q == UINT16_FREE_FORMAT) return Layout{1, 0, false};  // + the 2-byte size
      return std::nullopt;
  }
}
}  // namespace qualifier

struct ObjectHeader {
  uint8_t group = 0;
  uint8_t variation = 0;
  uint8_t qualifier = 0;
  uint32_t header_index = 0;  // 0-based position in the fragment
  size_t offset = 0;          // of the group byte within the object bytes
  uint32_t start = 0;         // range qualifiers: first index (stop = start + count - 1)
  uint32_t stop = 0;
  // Objects in the header; 0 for 0x06. A read of every 32-bit index reports UINT32_MAX.
  uint32_t count = 0;
  uint16_t free_format_size = 0;
  uint8_t prefix = 0;                // bytes of the index written before each object: 0, 1, 2 or 4
  std::span<const uint8_t> objects;  // object bytes, index prefixes included

  bool is_range() const { return qualifier <= qualifier::UINT32_START_STOP; }
  size_t prefix_size() const { return prefix; }
};

// What a header must satisfy beyond its structure (known qualifier, sane range or count, objects
// present).
enum class HeaderRules : uint8_t {
  RESPONSE,            // objects follow, and each object only with the qualifiers a response may use
  REQUEST_OBJECTS,     // objects follow (WRITE, SELECT, OPERATE, ...), any qualifier
  REQUEST_NO_OBJECTS,  // READ and the like: headers (and index lists) only, unknown objects pass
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
