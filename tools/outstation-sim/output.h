// SPDX-License-Identifier: Apache-2.0
#pragma once
// The simulator's output lines: one happening per line, "<what> station=<n> <details>", written
// whole and flushed so that a test can wait for them.
#include <string>
#include <string_view>

namespace sim {

void set_quiet(bool quiet);
// Writes "<what> station=<station> <details>"; chatty kinds are left out when quiet.
void print_event(std::string_view what, size_t station, std::string_view details);
void print_line(std::string_view line);

}  // namespace sim
