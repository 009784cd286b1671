// SPDX-License-Identifier: Apache-2.0
#pragma once
// Byte and text checks and renderings for the console, so that what a client sends can never forge
// or break a console line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// The offset of the first byte that does not belong to a well-formed UTF-8 sequence (overlong
// forms, surrogates and code points past U+10FFFF included), or nothing when all is valid.
std::optional<size_t> invalid_utf8_at(std::string_view bytes);

// Received bytes as b'...': printable ASCII raw, \\ \' \t \n \r, every other byte as \xNN.
std::string bytes_repr(std::string_view bytes);

// A decoded text for a console line: valid UTF-8 stays as it is, control characters and bytes that
// are not valid UTF-8 become \xNN escapes (backslash itself doubled).
std::string printable(std::string_view text);

}  // namespace text
