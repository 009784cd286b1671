#pragma once
// The one console writer of the process: every line on standard output, the stack's log lines and
// the application's own, goes through it so that lines from different threads never interleave.
#include <cstddef>
#include <string_view>

namespace dnp3 {

// Writes `line` and a newline to standard output as one unit, under a process-wide lock, and
// flushes. Write errors (a closed standard output) are ignored.
void console_write_line(std::string_view line);

// While held, lines from every thread are kept (in order) instead of written one write(2) each;
// releasing writes them out at once. A loop that serves a burst of work holds the console for the
// burst and releases it before it blocks, so a busy process makes one write per burst. What is
// kept is bounded: past CONSOLE_HOLD_LIMIT bytes the lines are written out even while held.
void console_hold();
void console_release();
constexpr size_t CONSOLE_HOLD_LIMIT = 64 * 1024;

}  // namespace dnp3
