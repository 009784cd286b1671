// SPDX-License-Identifier: Apache-2.0
#include "monitor/http_address.h"

#include <charconv>

// Splits the text at its last colon and checks both halves, so "[::1]:10080" gives host "::1" and
// port 10080, while "::1:10080" is refused. The host is not resolved or checked further.
std::optional<HttpAddress> parse_http_address(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address without brackets: which colon ends it is unclear
  }
  if (host.empty() || port_text.empty() || port_text.size() > 5) return std::nullopt;
  unsigned port = 0;
  const auto [end, fault] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // Requiring end to reach the last character refuses "80x"; five digits always fit unsigned, so
  // 65536 is caught by the range check.
  if (fault != std::errc() || end != port_text.data() + port_text.size() || port > UINT16_MAX) return std::nullopt;
  return HttpAddress{std::string(host), static_cast<uint16_t>(port)};
}
