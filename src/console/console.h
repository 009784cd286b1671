#pragma once
// The agent's console output: plain progress lines and the "agent" logger's DEBUG lines, both
// written whole through the stack's one console writer.
#include <string_view>

namespace console {

// A plain line, written as it stands.
void line(std::string_view text);

// A line of the "agent" logger: "YYYY-MM-DD HH:MM:SS,mmm\tagent\tDEBUG\t<message>" in local time.
void debug(std::string_view message);

}  // namespace console
