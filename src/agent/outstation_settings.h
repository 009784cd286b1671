// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "config" object of "add", "configure" and the state file: read member by member over a
// starting config, checked as a whole, and written out with every setting.
#include <optional>
#include <string>

#include "dnp3/outstation_config.h"
#include "server/json.h"

// Longest "name", in characters.
inline constexpr size_t MAX_NAME_LENGTH = 64;

// Applies the members of `config` over `into`, then checks the whole; the fault names the member
// and what it must be. `into` is left part-applied on a fault: callers apply over a copy.
std::optional<std::string> apply_config(const json::Value& config, OutstationConfig& into);

// Every setting, default or not, in the form "config" takes.
json::Object config_json(const OutstationConfig& config);

// "config" objects as sent, merged: the members of `later` replace those of `earlier`.
json::Object merge_config(json::Object earlier, const json::Object& later);
