// SPDX-License-Identifier: Apache-2.0
#include "monitor/http_head.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace {

// Parses a request head line by line and ends in one of three verdicts: incomplete, complete or
// refused with a status. No state is kept between calls, so the caller passes the whole buffer
// again when more bytes have arrived. The request line sets the default for keeping the
// connection, which Connection fields then adjust. The first fault found decides the status, and a
// refusal carries no head. Method and target of a complete head are views, valid only while the
// caller's buffer is unchanged.
HeadRead refused(int status) {
  HeadRead r;
  r.kind = HeadRead::Kind::REFUSED;
  r.status = status;
  return r;
}

// A token's characters (method, field name, Connection options), as HTTP defines them.
bool is_tchar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (std::isalnum(u)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The empty check matters: all_of is true for an empty range, so ": x" would otherwise pass as a
// field with a name.
bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_tchar); }

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Field values may hold visible characters, spaces, tabs and bytes from 0x80 on, nothing else.
bool is_field_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // The condition covers the whole "or": tab and everything from 0x20 on pass except 0x7f, while
    // other control characters, NUL among them, fail.
    return u == '\t' || u >= 0x20 ? u != 0x7f : false;
  });
}

// The options of a Connection field: "close" wins over "keep-alive".
void apply_connection(std::string_view value, bool& keep_alive) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    const std::string_view option = trim(value.substr(0, comma));
    if (same_word(option, "close")) {
      keep_alive = false;
      return;
    }
    if (same_word(option, "keep-alive")) keep_alive = true;
    // Without a further comma this was the last option; after a trailing comma the rest is empty
    // and the loop condition ends it.
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

std::optional<size_t> parse_length(std::string_view value) {
  // 18 digits stay below 10^18, which fits 64 bits, so a longer text is refused without being
  // converted.
  if (value.empty() || value.size() > 18) return std::nullopt;
  size_t n = 0;
  const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars stops at the first character that is not a digit, so the end must be checked too:
  // "12a" would otherwise count as 12. A sign or an empty text fails in the conversion.
  if (fault != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

}  // namespace

HeadRead read_request_head(std::string_view bytes, const HttpLimits& limits) {
  // Blank lines before a request line are skipped, as a recipient should.
  size_t pos = 0;
  while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n')) ++pos;

  HeadRead out;
  bool request_line = true;
  bool seen_length = false;
  size_t fields = 0;
  for (;;) {
    const size_t nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) {
      // A head still going past the limit is refused now, not when its end arrives.
      return bytes.size() > limits.max_head_bytes ? refused(431) : out;
    }
    // nl + 1 is the number of bytes up to and including this line end. With a limit of 100, a
    // newline at index 99 passes and one at index 100 is refused.
    if (nl + 1 > limits.max_head_bytes) return refused(431);
    std::string_view line = bytes.substr(pos, nl - pos);
    // A line may end in CR LF or in LF alone.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl + 1;
    // Recipients differ on whether a lone CR ends a line, so a line that still holds one is
    // refused rather than interpreted.
    if (line.find('\r') != std::string_view::npos) return refused(400);

    if (request_line) {
      request_line = false;
      const size_t sp1 = line.find(' ');
      // Without the check, npos + 1 would wrap to 0 and search from the start. In "GET /
      // HTTP/1.1", sp1 is 3 and sp2 is 5, so the target has 5 - 3 - 1 = 1 character. A third space
      // ends up in the version, which then matches nothing.
      const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
      if (sp2 == std::string_view::npos) return refused(400);
      out.head.method = line.substr(0, sp1);
      out.head.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      const std::string_view version = line.substr(sp2 + 1);
      if (!is_token(out.head.method) || out.head.target.empty()) return refused(400);
      for (const char c : out.head.target) {
        const auto u = static_cast<unsigned char>(c);
        // Only visible ASCII is accepted; other bytes must come percent-encoded.
        if (u <= 0x20 || u >= 0x7f) return refused(400);
      }
      if (version == "HTTP/1.1") {
        out.head.keep_alive = true;
      } else if (version == "HTTP/1.0") {
        out.head.keep_alive = false;
        out.head.http_1_0 = true;
      } else {
        const bool http = version.size() == 8 && version.starts_with("HTTP/") && std::isdigit(version[5]) &&
                          version[6] == '.' && std::isdigit(version[7]);
        // "HTTP/2.0" has the right form but an unsupported version and gets 505; "HTTP/2" or
        // "http/1.1" gets 400.
        return refused(http ? 505 : 400);
      }
      continue;
    }

    if (line.empty()) {
      out.kind = HeadRead::Kind::COMPLETE;
      // Counted from the start of the buffer, skipped blank lines included, so the caller can find
      // the body and erase the request with it.
      out.head_bytes = pos;
      return out;
    }
    if (++fields > limits.max_fields) return refused(431);
    const size_t colon = line.find(':');
    // A line folded onto the one before, or a name with spaces before its colon, is malformed.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return refused(400);
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (!is_field_value(value)) return refused(400);
    if (same_word(name, "Connection")) {
      apply_connection(value, out.head.keep_alive);
    } else if (same_word(name, "Content-Length")) {
      const auto length = parse_length(value);
      // Two different lengths leave the body's end unknown.
      if (!length || (seen_length && *length != out.head.body_length)) return refused(400);
      // Judged by the announced length, before any of the body needs to arrive.
      if (*length > limits.max_body) return refused(413);
      seen_length = true;
      out.head.body_length = *length;
    } else if (same_word(name, "Transfer-Encoding")) {
      // Refused whatever the coding: the body's end would be known only by decoding it, and so
      // would the start of the next request.
      return refused(501);
    }
  }
}
