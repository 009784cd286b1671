// SPDX-License-Identifier: Apache-2.0
#pragma once
// Hex text <-> bytes, for the byte tables of tests and fuzz seeds.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// "05 64 0B" -> {0x05, 0x64, 0x0B}. Anything that is not a hex digit (spaces, '|') is skipped, so
// tables may group bytes freely; an odd number of digits throws std::invalid_argument, because it
// means a byte of the table was cut.
std::vector<uint8_t> hex(std::string_view text);

// {0x05, 0x64, 0x0B} -> "05 64 0B": capitals, one space between bytes.
std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace test_support
