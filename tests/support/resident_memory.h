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

// A bound on growth stated for the plain build, widened under AddressSanitizer by its quarantine
// (256 MiB by default), which holds freed memory back from reuse, and under ThreadSanitizer by its
// shadow of every allocation.
inline long resident_bound_kib(long plain_kib) {
#if defined(__SANITIZE_ADDRESS__)
  return plain_kib + 256 * 1024;
#elif defined(__SANITIZE_THREAD__)
  // Every allocation's shadow and the sanitizer's own per-thread state.
  return plain_kib * 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return plain_kib + 256 * 1024;
#elif __has_feature(thread_sanitizer)
  return plain_kib * 4;
#else
  return plain_kib;
#endif
#else
  return plain_kib;
#endif
}

}  // namespace test_support
