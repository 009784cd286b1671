#include "dnp3stack/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace dnp3 {

namespace {

struct Console {
  std::mutex mutex;
  std::string pending;
  bool held = false;
};

Console& console() {
  static Console c;
  return c;
}

// write(2) directly: no stdio buffer to lose on exit, and a closed stdout (EPIPE, with SIGPIPE
// ignored by the application) is simply dropped. Called with the console's lock held.
void write_out(std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  bytes.clear();
}

}  // namespace

void console_write_line(std::string_view line) {
  Console& c = console();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.pending.append(line);
  c.pending.push_back('\n');
  if (!c.held || c.pending.size() >= CONSOLE_HOLD_LIMIT) write_out(c.pending);
}

void console_hold() {
  Console& c = console();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.held = true;
}

void console_release() {
  Console& c = console();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.held = false;
  if (!c.pending.empty()) write_out(c.pending);
}

}  // namespace dnp3
