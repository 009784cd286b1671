// SPDX-License-Identifier: Apache-2.0
// Console renderings of client bytes and texts: nothing a client sends can break a line.
#include <gtest/gtest.h>

#include "server/text.h"

namespace {

TEST(ConsoleText, BytesRepr) {
  EXPECT_EQ(text::bytes_repr(""), "b''");
  EXPECT_EQ(text::bytes_repr("\x02{\"op\": \"stop\"}\x03"), R"(b'\x02{"op": "stop"}\x03')");
  EXPECT_EQ(text::bytes_repr("a\nb\r\t'\\\x7f\xc3\xbc"), R"(b'a\nb\r\t\'\\\x7f\xc3\xbc')");
}

TEST(ConsoleText, Printable) {
  EXPECT_EQ(text::printable("{\"t\": \"\xc3\xbc\"}"), "{\"t\": \"\xc3\xbc\"}");
  EXPECT_EQ(text::printable("a\nb\\c\x1b[2J\xff"), R"(a\x0ab\\c\x1b[2J\xff)");
}

TEST(ConsoleText, Utf8Validation) {
  const struct {
    std::string in;
    std::optional<size_t> bad;
  } cases[] = {
      {"ascii", std::nullopt}, {"\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80", std::nullopt},
      {"ab\x80", 2},           {"\xc1\xbf", 0},  // overlong
      {"\xe0\x80\xaf", 0},                       // overlong
      {"x\xed\xb0\x80", 1},                      // surrogate
      {"\xf4\x90\x80\x80", 0},                   // past U+10FFFF
      {"\xe2\x82", 0},                           // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(text::invalid_utf8_at(c.in), c.bad) << text::bytes_repr(c.in);
}

}  // namespace
