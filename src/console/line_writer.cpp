// SPDX-License-Identifier: Apache-2.0
#include "console/line_writer.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace console {

namespace {

struct Writer {
  std::mutex mutex;
  std::string pending;
  bool held = false;
};

Writer& writer() {
  static Writer w;
  return w;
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

void write_line(std::string_view line) {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.pending.append(line);
  w.pending.push_back('\n');
  if (!w.held || w.pending.size() >= HOLD_LIMIT) write_out(w.pending);
}

void hold() {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.held = true;
}

void release() {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.held = false;
  if (!w.pending.empty()) write_out(w.pending);
}

}  // namespace console
