// SPDX-License-Identifier: Apache-2.0
#pragma once
// The commands standard input takes, one row each: what `help` answers and --help lists. A new
// command is a new row here beside its branch in CommandRunner.
#include <span>
#include <string>
#include <string_view>

namespace sim {

struct StdinCommand {
  std::string_view synopsis;  // "set <kind> <index> <value> [flags] [time]"
  std::string_view effect;
};

std::span<const StdinCommand> stdin_commands();
// The rows as text: each synopsis on a line indented by `indent`, its effect on the next, four
// columns further in; `prefix` starts every line ("help " for the `help` reply).
std::string stdin_commands_text(std::string_view prefix, size_t indent);

}  // namespace sim
