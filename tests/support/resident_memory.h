// SPDX-License-Identifier: Apache-2.0
#pragma once
// The resident memory of a process, for tests that bound what hostile input makes it hold.
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace test_support {

// VmRSS of process `pid` (this one by default) in KiB, or -1 when it cannot be read.
inline long resident_kib(pid_t pid = ::getpid()) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

}  // namespace test_support
