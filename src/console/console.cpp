#include "console/console.h"

#include <chrono>
#include <ctime>
#include <string>

#include "console/line_writer.h"

namespace console {

namespace {
Level current = Level::ALL;
}  // namespace

void set_level(Level level) { current = level; }

bool detailed() { return current == Level::ALL; }

void detail(std::string_view text) {
  if (detailed()) line(text);
}

void detail_debug(std::string_view message) {
  if (detailed()) debug(message);
}

void line(std::string_view text) { write_line(text); }

void debug(std::string_view message) {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  char stamp[32];
  const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string out(stamp, n);
  char frac[8];
  std::snprintf(frac, sizeof frac, ",%03d", static_cast<int>(ms));
  out += frac;
  out += "\tagent\tDEBUG\t";
  out += message;
  write_line(out);
}

}  // namespace console
