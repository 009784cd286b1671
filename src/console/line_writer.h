// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one writer of the process's standard output: every console line, the DNP3 stack's log lines
// (handed over by ConsoleLogger) and the process's own, goes through it so that lines from
// different threads never interleave.
#include <cstddef>
#include <string_view>

namespace console {

// Writes `line` and a newline to standard output as one unit, under a process-wide lock. Write
// errors (a closed standard output) are ignored.
void write_line(std::string_view line);

// While held, lines from every thread are kept (in order) instead of written one write(2) each;
// releasing writes them out at once. A loop that serves a burst of work holds the console for the
// burst and releases it before it blocks, so a busy process makes one write per burst. What is
// kept is bounded: past HOLD_LIMIT bytes the lines are written out even while held.
void hold();
void release();
constexpr size_t HOLD_LIMIT = size_t{64} * 1024;

}  // namespace console
