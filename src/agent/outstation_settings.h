// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "config" object of "add", "configure" and the state file: read member by member over a
// starting config, checked as a whole, and written out with every setting.
#include <optional>
#include <string>

#include "agent/result.h"
#include "dnp3/outstation_config.h"
#include "server/json.h"

// Longest "name", in characters.
inline constexpr size_t MAX_NAME_LENGTH = 64;

// A "config" that cannot be taken: the detail names the member and what it must be.
struct SettingFault {
  std::string detail;
};

// The members of `config` applied over `start`, then checked as a whole.
Result<OutstationConfig, SettingFault> apply_config(const json::Value& config, OutstationConfig start);

// Every setting, default or not, in the form "config" takes.
json::Object config_json(const OutstationConfig& config);

// "config" objects as sent, merged: the members of `later` replace those of `earlier`.
json::Object merge_config(json::Object earlier, const json::Object& later);
