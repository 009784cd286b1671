// SPDX-License-Identifier: Apache-2.0
#include "server/text.h"

#include <cstdint>

namespace text {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0.
size_t sequence_length(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  size_t len;
  uint32_t cp;
  // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII; two-byte
  // sequences therefore need no range check at the end.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2;
    cp = b0 & 0x1f;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3;
    cp = b0 & 0x0f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4;
    cp = b0 & 0x07;
  } else return 0;
  // A sequence cut off by the end of the text is malformed; this also keeps the loop below within
  // bounds.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: c3 a9 starts as 0x03 and becomes 0xe9.
    cp = (cp << 6) | (b & 0x3f);
  }
  // Rejects what the lead byte alone cannot: e0 80 80 gives 0 (overlong), ed a0 80 gives 0xd800
  // (surrogate), f4 90 80 80 gives 0x110000 (too large).
  if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
    return 0;
  return len;
}

void put_hex(unsigned char b, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += "\\x";
  out += hex[b >> 4];
  out += hex[b & 0xf];
}

}  // namespace

std::optional<size_t> invalid_utf8_at(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = sequence_length(bytes, i);
    // This is the offset of the sequence's first byte, even when a later byte is the bad one: 61
    // c3 28 gives 1.
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

std::string bytes_repr(std::string_view bytes) {
  std::string out = "b'";
  // Three more for the b and the two quotes; escapes make the text grow beyond this.
  out.reserve(bytes.size() + 3);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (b >= 0x20 && b < 0x7f) out += c;
        else put_hex(b, out);
    }
  }
  out += '\'';
  return out;
}

std::string printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Doubled so that a backslash typed by the sender cannot be taken for an escape written here.
    if (b == '\\') {
      out += "\\\\";
      ++i;
    } else if (b < 0x20 || b == 0x7f) {  // NOLINT(bugprone-branch-clone): printed like bad UTF-8, kept apart
      put_hex(b, out);
      ++i;
    } else if (b < 0x80) {
      out += s[i++];
    } else if (const size_t n = sequence_length(s, i); n > 0) {
      out.append(s.data() + i, n);
      i += n;
    } else {
      // Escapes one byte and tries again at the next, so e2 28 becomes \xe2( and the parenthesis
      // survives.
      put_hex(b, out);
      ++i;
    }
  }
  return out;
}

}  // namespace text
