#pragma once
// The agent's console output: plain progress lines and the "agent" logger's DEBUG lines, both
// written whole through the process's one console writer (line_writer.h).
#include <string_view>

namespace console {

// How much the console carries: every line, or (quiet) what an operator needs: start-up and stop,
// channel state changes, command results, warnings and errors, and the agent's own failures.
enum class Level { ALL, QUIET };

// Set once at start-up, before any other thread writes.
void set_level(Level level);
// Whether lines of the detail families are written (level ALL).
bool detailed();

// A plain line, written as it stands.
void line(std::string_view text);

// A line of the "agent" logger: "YYYY-MM-DD HH:MM:SS,mmm\tagent\tDEBUG\t<message>" in local time.
void debug(std::string_view message);

// The same, for the detail families (traffic dumps, per-request echoes, per-point lines, task
// notifications): dropped at level QUIET. Callers that build costly text test detailed() first.
void detail(std::string_view text);
void detail_debug(std::string_view message);

}  // namespace console
