#pragma once
// Hex text <-> bytes for golden-byte tables.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace codec_test {

// "05 64 0B" (spaces and '|' ignored) -> bytes.
std::vector<uint8_t> Hex(std::string_view text);
// bytes -> "05 64 0B".
std::string ToHex(std::span<const uint8_t> bytes);

}  // namespace codec_test
