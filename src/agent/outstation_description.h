// SPDX-License-Identifier: Apache-2.0
#pragma once
// "add" read once into what builds an outstation, before any channel or master exists, so that a
// bad member never leaves half a master behind.
#include <optional>
#include <string>
#include <variant>

#include "dnp3/outstation_config.h"
#include "dnp3/outstation_master.h"
#include "server/json.h"

struct OutstationDescription {
  MasterAddress address;
  OutstationConfig config;
  // "config" as sent (absent when not sent): the state file keeps it as it came.
  std::optional<json::Object> sent_config;
  bool operator==(const OutstationDescription&) const = default;
};

// How far a build with the bad member would have come; a failed "add" still writes the console
// lines of the steps before it.
enum class BuildStage : uint8_t { CHANNEL, STACK };

struct DescriptionFault {
  BuildStage stage = BuildStage::CHANNEL;
  std::string detail;
};

// The four members ("ipaddr" a text, the others integers from 0 to 65535) and "config".
std::variant<OutstationDescription, DescriptionFault> parse_description(const json::Value& params);
