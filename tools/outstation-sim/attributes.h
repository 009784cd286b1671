// SPDX-License-Identifier: Apache-2.0
#pragma once
// The simulator's device attributes (group 0, set 0): defaults that name the simulator and count
// its points, and the --attribute VAR=VALUE settings that replace or add to them.
#include <optional>
#include <string>
#include <vector>

#include "dnp3stack/object_requests.h"
#include "outstation/outstation.h"

namespace sim {

// "252=Acme Ltd", "device_serial_number=SN-1", "240=4096": a variation of set 0 (a number from 0
// to 253 or a standard attribute's name) and its value, typed as the standard attribute is (text
// for variations without a standard type). Nothing when either part is not valid.
std::optional<dnp3::DeviceAttribute> parse_attribute(const std::string& text);

// The defaults for this database and configuration, with `settings` replacing those of the same
// variation and adding the rest.
std::vector<dnp3::DeviceAttribute> device_attributes(const dnp3::outstation::Database& db,
                                                     const dnp3::outstation::OutstationConfig& config,
                                                     const std::vector<dnp3::DeviceAttribute>& settings);

}  // namespace sim
