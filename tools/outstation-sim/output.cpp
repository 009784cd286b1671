// SPDX-License-Identifier: Apache-2.0
#include "output.h"

#include <atomic>

#include "console/line_writer.h"

namespace sim {
namespace {

// Builds each station event into one text line for the console writer, dropping per-message kinds
// while a process-wide flag is set.
std::atomic<bool> g_quiet{false};

bool chatty(std::string_view what) {
  return what == "request" || what == "response" || what == "confirm" || what == "link";
}

}  // namespace

void set_quiet(bool quiet) { g_quiet = quiet; }

void print_event(std::string_view what, size_t station, std::string_view details) {
  if (g_quiet && chatty(what)) return;
  std::string line;
  // The 16 spare bytes hold " station=" (9), one separating space and up to six digits; a longer
  // number only makes the string grow.
  line.reserve(what.size() + details.size() + 16);
  line.append(what).append(" station=").append(std::to_string(station));
  if (!details.empty()) line.append(" ").append(details);
  console::write_line(line);
}

void print_line(std::string_view line) { console::write_line(line); }

}  // namespace sim
