// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "channel" member of "add": read and checked into a ChannelSpec, and written back.
#include <string>
#include <variant>

#include "dnp3/channel_spec.h"
#include "server/json.h"

// {"type": "tcp"[, "shared": true]} or {"type": "serial", "device": ..., "baud", "data_bits",
// "parity", "stop_bits", "flow", "turnaround_ms"}; the fault names the bad member.
std::variant<ChannelSpec, std::string> parse_channel(const json::Value& channel);
// Every member, defaults included.
json::Object channel_json(const ChannelSpec& spec);
