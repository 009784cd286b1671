// SPDX-License-Identifier: Apache-2.0
#include "app/attribute_codec.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "app/object_decoders.h"
#include "app/object_header_reader.h"
#include "app/object_writer.h"

namespace dnp3::app {
namespace {

// Converts device attributes between wire octets and typed values. Decoding walks the object
// headers of a fragment, takes one object for each set in a header's range and lets the type code
// and length choose the variant alternative; encoding goes the other way, one attribute under one
// header. The two directions share no state. Decoding is all or nothing: a malformed header or
// object undoes what the call has appended, while a value of unexpected length is kept as raw
// bytes.
constexpr size_t MAX_VALUE = 255;
// The extended list's length octet counts the octets beyond the first 256.
constexpr size_t EXTENDED_LIST_BASE = 256;

// Least significant octet first: 34 12 gives 0x1234. n must not exceed 4, since a shift by 32 or
// more is undefined for uint32_t.
uint32_t unsigned_le(const uint8_t* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

// A length that does not suit the type leaves the switch and returns the plain bytes, so callers
// must test which alternative is held instead of relying on the type code.
DeviceAttribute::Value decode_value(uint8_t type, std::span<const uint8_t> v) {
  const size_t n = v.size();
  switch (static_cast<AttributeType>(type)) {
    case AttributeType::VSTR:
    case AttributeType::UNCD: return std::string(v.begin(), v.end());
    case AttributeType::UINT:
      if (n >= 1 && n <= 4) return unsigned_le(v.data(), n);
      break;
    case AttributeType::INT:
      if (n >= 1 && n <= 4) {
        // Sign-extend from the top bit of the last octet.
        const uint32_t raw = unsigned_le(v.data(), n);
        // For the single octet FE, raw is 254 and sign is 128: 254 ^ 128 = 126, and 126 - 128
        // wraps to -2. Unsigned arithmetic keeps the wrap defined, also at four octets.
        const uint32_t sign = uint32_t{1} << (8 * n - 1);
        return static_cast<int32_t>((raw ^ sign) - sign);
      }
      break;
    case AttributeType::FLT:
      if (n == 4) return static_cast<double>(std::bit_cast<float>(wire::u32(v.data())));
      if (n == 8) return std::bit_cast<double>(wire::u64(v.data()));
      break;
    case AttributeType::TIME:
      if (n == 6) return wire::t48(v.data());
      break;
    case AttributeType::LIST:
    case AttributeType::EXTENDED_LIST:
      // Entries are pairs of octets, so an odd length stays raw bytes; zero length gives an empty
      // list.
      if (n % 2 == 0) {
        std::vector<AttributeListEntry> entries;
        entries.reserve(n / 2);
        for (size_t i = 0; i < n; i += 2) entries.push_back({v[i], v[i + 1]});
        return entries;
      }
      break;
    default: break;
  }
  return std::vector<uint8_t>(v.begin(), v.end());
}

// Reads three octets at p, so it may be used only once a header's group, variation and qualifier
// are known to be present.
ParseError error_at(ParseErrorCode code, uint32_t index, size_t offset, const uint8_t* p) {
  return ParseError{code, index, offset, p[0], p[1], p[2]};
}

// The fewest octets (1, 2 or 4) that hold `v`, signed or not.
size_t width_of(uint32_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : 4; }
size_t width_of(int32_t v) { return v >= -128 && v <= 127 ? 1 : v >= -32768 && v <= 32767 ? 2 : 4; }

}  // namespace

std::optional<ParseError> decode_attributes(std::span<const uint8_t> objects, std::vector<DeviceAttribute>& out,
                                            size_t limit) {
  // The caller's vector may already hold attributes; a rejection shrinks it back to this size and
  // keeps those.
  const size_t first = out.size();
  auto reject = [&](ParseError e) {
    out.resize(first);
    return std::optional<ParseError>(e);
  };
  size_t pos = 0;
  uint32_t index = 0;
  while (pos < objects.size()) {
    const uint8_t* h = objects.data() + pos;
    const size_t left = objects.size() - pos;
    if (left < 3) return reject(ParseError{ParseErrorCode::HEADER_TOO_SHORT, index, pos});
    if (h[0] != ATTRIBUTE_GROUP) return reject(error_at(ParseErrorCode::UNKNOWN_OBJECT, index, pos, h));
    const size_t width = h[2] == qualifier::UINT8_START_STOP ? 1 : h[2] == qualifier::UINT16_START_STOP ? 2 : 0;
    if (width == 0) return reject(error_at(ParseErrorCode::QUALIFIER_NOT_ALLOWED, index, pos, h));
    if (left < 3 + 2 * width) return reject(error_at(ParseErrorCode::RANGE_TRUNCATED, index, pos, h));
    const uint32_t start = width == 1 ? h[3] : wire::u16(h + 3);
    const uint32_t stop = width == 1 ? h[4] : wire::u16(h + 5);
    if (start > stop) return reject(error_at(ParseErrorCode::START_AFTER_STOP, index, pos, h));
    // Sets are numbered 0..255.
    if (stop > 0xFF) return reject(error_at(ParseErrorCode::QUALIFIER_NOT_ALLOWED, index, pos, h));
    size_t at = pos + 3 + 2 * width;
    // The counter is wider than a set number so that the loop ends when stop is 255; a uint8_t
    // would wrap to 0.
    for (uint32_t set = start; set <= stop; ++set) {
      if (objects.size() - at < 2) return reject(error_at(ParseErrorCode::OBJECTS_TRUNCATED, index, pos, h));
      const uint8_t type = objects[at];
      size_t length = objects[at + 1];
      // A length octet of 10 means 266 octets here.
      if (type == static_cast<uint8_t>(AttributeType::EXTENDED_LIST)) length += EXTENDED_LIST_BASE;
      // The check above guarantees two octets at `at`, so this subtraction cannot wrap.
      if (objects.size() - at - 2 < length) return reject(error_at(ParseErrorCode::OBJECTS_TRUNCATED, index, pos, h));
      // Counts this call's attributes only. Exactly `limit` are accepted; one more rejects the
      // fragment.
      if (out.size() - first >= limit) return reject(error_at(ParseErrorCode::OBJECTS_TRUNCATED, index, pos, h));
      out.push_back({static_cast<uint8_t>(set), h[1], type, decode_value(type, objects.subspan(at + 2, length))});
      at += 2 + length;
    }
    pos = at;
    ++index;
  }
  return std::nullopt;
}

// The held alternative decides the value octets, but a.type is written as given, so the two must
// agree.
bool encode_attribute(const DeviceAttribute& a, std::vector<uint8_t>& out) {
  std::vector<uint8_t> value;
  ObjectWriter v(value);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          value.assign(x.begin(), x.end());
        } else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>) {
          const auto raw = static_cast<uint32_t>(x);
          // 300 goes out as 2C 01 and -2 as FE; the octets dropped from a negative number are only
          // copies of its sign.
          for (size_t i = 0; i < width_of(x); ++i) v.u8(static_cast<uint8_t>(raw >> (8 * i)));
        } else if constexpr (std::is_same_v<T, double>) {
          // A float that holds the value exactly goes out in 4 octets.
          if (static_cast<double>(static_cast<float>(x)) == x) v.f32(static_cast<float>(x));
          else v.f64(x);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          v.time48(x);
        } else if constexpr (std::is_same_v<T, std::vector<AttributeListEntry>>) {
          for (const auto& e : x) v.u8(e.variation).u8(e.properties);
        } else {
          value.assign(x.begin(), x.end());
        }
      },
      a.value);
  // Tested before anything reaches `out`. A list of 127 entries (254 octets) fits, 128 do not.
  if (value.size() > MAX_VALUE) return false;
  ObjectWriter w(out);
  w.range8(ATTRIBUTE_GROUP, a.variation, a.set, a.set).u8(a.type).u8(static_cast<uint8_t>(value.size())).bytes(value);
  return true;
}

}  // namespace dnp3::app
