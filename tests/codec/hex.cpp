/*
 * Converts between hex text and bytes, so that byte sequences can be written and compared as
 * readable text.
 */
#include "hex.h"

#include <cstdio>
#include <stdexcept>

namespace codec_test {

std::vector<uint8_t> Hex(std::string_view text) {
  std::vector<uint8_t> out;
  // Holds the first digit of a pair, or -1 when none is pending, so a separator may even split a
  // pair.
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
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

std::string ToHex(std::span<const uint8_t> bytes) {
  std::string out;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
    out += buf;
  }
  return out;
}

}  // namespace codec_test
