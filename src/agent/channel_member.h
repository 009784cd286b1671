// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "channel" member of "add": read and checked into a ChannelChoice, and written back.
#include <string>
#include <variant>

#include "dnp3/channel_choice.h"
#include "server/json.h"

// {"type": "tcp"[, "shared": true]} or {"type": "serial", "device": ..., "baud", "data_bits",
// "parity", "stop_bits", "flow", "turnaround_ms"}; the fault names the bad member.
std::variant<ChannelChoice, std::string> parse_channel(const json::Value& channel);
// Every member, defaults included.
json::Object channel_json(const ChannelChoice& choice);
