// SPDX-License-Identifier: Apache-2.0
#pragma once
// The -http option's value: ADDRESS:PORT, an IPv6 address in brackets ("[::1]:10080").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct HttpAddress {
  std::string host;
  uint16_t port = 0;  // 0: the system chooses
  bool operator==(const HttpAddress&) const = default;
};

// Nothing when the text is not a non-empty address, a colon and a port from 0 to 65535.
std::optional<HttpAddress> parse_http_address(std::string_view text);
