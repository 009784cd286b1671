// SPDX-License-Identifier: Apache-2.0
#pragma once
// A test that replays captured traffic needs the captures beside the tree. Without them it is
// skipped on a developer's machine, but fails under CI=true: there a skip would pass a run in
// which nothing was checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace test_support {

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace test_support

// In the body of a TEST: ends it (skipped, or failed under CI=true) unless `present`.
#define REQUIRE_CAPTURES(present, what)                                                      \
  do {                                                                                       \
    if (!(present)) {                                                                        \
      if (test_support::in_ci()) FAIL() << "captures not present under CI=true: " << (what); \
      GTEST_SKIP() << "captures not present: " << (what);                                    \
    }                                                                                        \
  } while (false)
