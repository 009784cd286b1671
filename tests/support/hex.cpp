// SPDX-License-Identifier: Apache-2.0
#include "hex.h"

#include <stdexcept>

namespace test_support {

// Pairs hex digits into bytes through one pending high digit, and formats bytes back through a
// digit table, so what to_hex() writes hex() reads back to the same bytes.
std::vector<uint8_t> hex(std::string_view text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      // The first digit of a pair is the high half: '6' then '4' gives 6 << 4 | 4 = 0x64.
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits in \"" + std::string(text) + "\"");
  return out;
}

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  // Two digits and a space per byte, one character more than needed since no space precedes the
  // first.
  out.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += DIGITS[b >> 4];
    out += DIGITS[b & 0x0F];
  }
  return out;
}

}  // namespace test_support
