// SPDX-License-Identifier: Apache-2.0
#pragma once
// The client's -h text, its man pages and its bash completion, all made from the option and
// command tables, so that a new row shows up in each.
#include <string>
#include <string_view>

namespace client {

// "usage: dnp3-agent-client [--ip ADDR] ... SUBCOMMAND ...\n"
std::string usage_line();
// What -h prints.
std::string help_text();

}  // namespace client
