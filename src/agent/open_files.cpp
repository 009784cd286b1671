// SPDX-License-Identifier: Apache-2.0
#include "agent/open_files.h"

#include <sys/resource.h>

// Reads and raises the process's soft open-file limit and words a warning when it is too low for
// the outstations.
uint64_t open_file_limit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return files.rlim_cur;
}

uint64_t raise_open_file_limit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    // A process may raise its soft limit up to the hard one without privilege. A refusal shows in
    // the limit read back below.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  return open_file_limit();
}

std::optional<std::string> open_file_shortfall(uint64_t limit, size_t outstations) {
  // 1000 outstations need 1064 files.
  const uint64_t needed = outstations + RESERVED_FILES;
  if (limit >= needed) return std::nullopt;
  return "Warning: the open-file limit is " + std::to_string(limit) + ", below the " + std::to_string(needed) +
         " files " + std::to_string(outstations) + " outstations need; raise the hard limit (ulimit -Hn)";
}
