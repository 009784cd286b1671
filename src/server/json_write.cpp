// SPDX-License-Identifier: Apache-2.0
// The reply text form. It is the system's own (not a library's): clients compare replies as text.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "server/json.h"

namespace json {

namespace {

// Room for any double in the reply text form ("-1.2345678901234567e-308" is the longest kind).
constexpr size_t DOUBLE_TEXT_MAX = 32;

// format_double() written at `out`, which has room for DOUBLE_TEXT_MAX bytes; returns the end.
char* format_double(double d, char* out) {
  const auto put = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  if (std::isnan(d)) {
    put("NaN");
    return out;
  }
  if (std::isinf(d)) {
    put(d > 0 ? "Infinity" : "-Infinity");
    return out;
  }
  // Shortest round-trip digits in scientific form: [-]D[.DDD]e(+|-)XX.
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  std::string_view text(sci, static_cast<size_t>(r.ptr - sci));
  if (text.front() == '-') {
    *out++ = '-';
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  // The digits without the point: the first, then those after the point (if any).
  char digit_buf[24];
  size_t count = 0;
  for (char c : text.substr(0, e))
    if (c != '.') digit_buf[count++] = c;
  const std::string_view digits(digit_buf, count);
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);

  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      put("0.");
      out = std::fill_n(out, -exponent - 1, '0');
      put(digits);
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
      put(digits);
      out = std::fill_n(out, static_cast<size_t>(exponent) + 1 - digits.size(), '0');
      put(".0");
    } else {
      put(digits.substr(0, static_cast<size_t>(exponent) + 1));
      *out++ = '.';
      put(digits.substr(static_cast<size_t>(exponent) + 1));
    }
    return out;
  }
  *out++ = digits[0];
  if (digits.size() > 1) {
    *out++ = '.';
    put(digits.substr(1));
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) *out++ = '0';
  return std::to_chars(out, out + 3, magnitude).ptr;
}

void append_double(double d, std::string& out) {
  char buf[DOUBLE_TEXT_MAX];
  out.append(buf, format_double(d, buf));
}

void put_u16(uint32_t unit, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  char buf[6] = {'\\', 'u', hex[(unit >> 12) & 0xf], hex[(unit >> 8) & 0xf], hex[(unit >> 4) & 0xf], hex[unit & 0xf]};
  out.append(buf, 6);
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i, or U+FFFD for a
// malformed sequence (advancing one byte), so that the writer never fails.
uint32_t next_code_point(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  uint32_t cp = 0, min = 0;
  // The UTF-8 lead and continuation byte rules, one per line.
  // clang-format off
  if (b0 < 0x80) { ++i; return b0; }
  if ((b0 & 0xe0) == 0xc0) { len = 2; cp = b0 & 0x1f; min = 0x80; }
  else if ((b0 & 0xf0) == 0xe0) { len = 3; cp = b0 & 0x0f; min = 0x800; }
  else if ((b0 & 0xf8) == 0xf0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else { ++i; return 0xfffd; }
  if (i + len > s.size()) { ++i; return 0xfffd; }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0) != 0x80) { ++i; return 0xfffd; }
    cp = (cp << 6) | (b & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) { ++i; return 0xfffd; }
  // clang-format on
  i += len;
  return cp;
}

void write_value(const Value& value, std::string& out);

struct Writer {
  std::string& out;
  void operator()(std::nullptr_t) const { out += "null"; }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(int64_t i) const {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
  }
  void operator()(uint64_t u) const {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    out.append(buf, r.ptr);
  }
  void operator()(double d) const { append_double(d, out); }
  void operator()(const std::string& s) const { write_string(s, out); }
  void operator()(const Raw& r) const { out += r.text; }
  void operator()(const Array& a) const {
    out += '[';
    bool first = true;
    for (const Value& v : a) {
      if (!first) out += ", ";
      first = false;
      write_value(v, out);
    }
    out += ']';
  }
  void operator()(const Object& o) const {
    out += '{';
    bool first = true;
    for (const Member& m : o) {
      if (!first) out += ", ";
      first = false;
      write_string(m.name, out);
      out += ": ";
      write_value(m.value, out);
    }
    out += '}';
  }
};

void write_value(const Value& value, std::string& out) { std::visit(Writer{out}, value.v); }

}  // namespace

std::string format_double(double d) {
  char buf[DOUBLE_TEXT_MAX];
  return std::string(buf, format_double(d, buf));
}

// Bytes written as they stand: printable ASCII other than the quote and the backslash.
constexpr auto PLAIN = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

void write_string(std::string_view text, std::string& out) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (PLAIN[static_cast<unsigned char>(c)]) {
      // Copy the run of plain characters at once.
      size_t j = i + 1;
      while (j < text.size() && PLAIN[static_cast<unsigned char>(text[j])]) ++j;
      out.append(text.data() + i, j - i);
      i = j;
      continue;
    }
    // One escape per line.
    // clang-format off
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      default: break;
    }
    // clang-format on
    const uint32_t cp = next_code_point(text, i);
    if (cp > 0xffff) {
      const uint32_t v = cp - 0x10000;
      put_u16(0xd800 + (v >> 10), out);
      put_u16(0xdc00 + (v & 0x3ff), out);
    } else {
      put_u16(cp, out);
    }
  }
  out += '"';
}

void write(const Value& value, std::string& out) { write_value(value, out); }

std::string write(const Value& value) {
  std::string out;
  write_value(value, out);
  return out;
}

}  // namespace json
