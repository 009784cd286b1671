// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "channel" member of "add": read and checked into a ChannelChoice, and written back.
#include <string>

#include "agent/tls_channel_params.h"
#include "dnp3/channel_choice.h"
#include "server/json.h"

// {"type": "tcp"[, "shared": true]}, {"type": "serial", "device": ..., "baud", "data_bits",
// "parity", "stop_bits", "flow", "turnaround_ms"} or {"type": "tls", ...} (tls_channel_params.h,
// whose credential names are looked for in `credentials_dir`); the fault names the bad member.
Result<ChannelChoice, ChannelFault> parse_channel(const json::Value& channel,
                                                  std::string_view credentials_dir = service_credentials_dir());
// Every member, defaults included; a TLS file among the credentials by its credential's name.
json::Object channel_json(const ChannelChoice& choice, std::string_view credentials_dir = service_credentials_dir());
