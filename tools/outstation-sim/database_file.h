// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reads a point database from JSON text (format in README.md).
#include <string>
#include <string_view>
#include <variant>

#include "outstation/database.h"

namespace sim {

// The database, or a message saying what is wrong and where.
std::variant<dnp3::outstation::Database, std::string> parse_database(std::string_view json);
std::variant<dnp3::outstation::Database, std::string> load_database(const std::string& path);

// A command status from its number or its name ("SUCCESS", "LOCAL", ...).
bool parse_command_status(std::string_view text, uint8_t& status);

}  // namespace sim
