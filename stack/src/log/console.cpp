#include "dnp3/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace dnp3 {

namespace {
std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

void console_write_line(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  std::lock_guard<std::mutex> lock(console_mutex());
  // write(2) directly: no stdio buffer to lose on exit, and a closed stdout (EPIPE, with SIGPIPE
  // ignored by the application) is simply dropped.
  const char* p = buf.data();
  size_t left = buf.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace dnp3
