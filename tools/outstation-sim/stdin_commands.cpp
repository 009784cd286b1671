// SPDX-License-Identifier: Apache-2.0
#include "stdin_commands.h"

namespace sim {
// Keeps the help for the commands in one constant table and renders it as text:
// stdin_commands_text walks the rows that stdin_commands hands out, and nothing here parses or
// runs a command.
std::span<const StdinCommand> stdin_commands() {
  static constexpr StdinCommand COMMANDS[] = {
      {"set <kind> <index> <value> [flags] [time]",
       "new value (flags e.g. 0x02, time in ms since 1970) of a point; an event when it has a class"},
      {"answer bo|ao <index> <status> [delay_ms]", "how commands on that output are answered (SUCCESS, LOCAL, ...)"},
      {"fault <kind>[:arg] [count|always]", "spoil the next count responses (default 1) or all; fault off ends it"},
      {"unsolicited on|off", "allow or forbid unsolicited responses"},
      {"restart", "the device restarts: IIN1.7 again, null unsolicited again"},
      {"drop", "close the master's connection now"},
      {"status", "one status line per outstation"},
      {"help", "these lines"},
      {"quit", "end the process"},
  };
  // The array is static, so the returned span stays valid after the call; a plain local array
  // would leave it dangling.
  return COMMANDS;
}

std::string stdin_commands_text(std::string_view prefix, size_t indent) {
  std::string out;
  // With prefix "help " and indent 2, seven characters precede a synopsis and eleven its effect.
  const std::string lead = std::string(prefix) + std::string(indent, ' ');
  for (const StdinCommand& c : stdin_commands())
    out += lead + std::string(c.synopsis) + "\n" + lead + "    " + std::string(c.effect) + "\n";
  return out;
}

}  // namespace sim
