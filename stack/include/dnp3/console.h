#pragma once
// The one console writer of the process: every line on standard output, the stack's log lines and
// the application's own, goes through it so that lines from different threads never interleave.
#include <string_view>

namespace dnp3 {

// Writes `line` and a newline to standard output as one unit, under a process-wide lock, and
// flushes. Write errors (a closed standard output) are ignored.
void console_write_line(std::string_view line);

}  // namespace dnp3
