#include "output.h"

#include <atomic>

#include "dnp3stack/console.h"

namespace sim {
namespace {

std::atomic<bool> g_quiet{false};

bool chatty(std::string_view what) {
  return what == "request" || what == "response" || what == "confirm" || what == "link";
}

}  // namespace

void set_quiet(bool quiet) { g_quiet = quiet; }

void print_event(std::string_view what, size_t station, std::string_view details) {
  if (g_quiet && chatty(what)) return;
  std::string line;
  line.reserve(what.size() + details.size() + 16);
  line.append(what).append(" station=").append(std::to_string(station));
  if (!details.empty()) line.append(" ").append(details);
  dnp3::console_write_line(line);
}

void print_line(std::string_view line) { dnp3::console_write_line(line); }

}  // namespace sim
