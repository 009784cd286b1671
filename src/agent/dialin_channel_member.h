// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "dialin" kind of "add"'s "channel": {"type": "dialin", "listen": "ADDR:PORT", "from":
// [CIDR, ...], "line": NAME, "tls": {"ca_file", "cert_file", "key_file", "crl_file", "peer_name"}}.
// The listener itself is found when the master is built (the -listen it names must be open).
#include <string>
#include <string_view>
#include <variant>

#include "dnp3/channel_choice.h"
#include "server/json.h"

// Most networks in "from", and the longest line name.
inline constexpr size_t MAX_DIALIN_NETWORKS = 64;
inline constexpr size_t MAX_LINE_NAME = 64;

std::variant<ChannelChoice, std::string> parse_dialin_channel(const json::Object& channel,
                                                              std::string_view credentials_dir);
json::Object dialin_channel_json(const ChannelChoice& choice, std::string_view credentials_dir);
