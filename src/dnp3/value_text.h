// SPDX-License-Identifier: Apache-2.0
#pragma once
// Plain text forms of stored point values and flags, for log lines.
#include <cstdint>
#include <optional>
#include <string>

#include "dnp3/point_record.h"
#include "dnp3stack/enums.h"

std::string value_text(bool value);
std::string value_text(uint32_t value);
std::string value_text(double value);
std::string value_text(dnp3::DoubleBit value);
std::string value_text(const TimeInterval& value);
std::string flags_text(std::optional<uint8_t> flags);
