// SPDX-License-Identifier: Apache-2.0
#pragma once
// Milliseconds of a monotonic clock, and the arithmetic that keeps "never" from overflowing: a
// configured TimeDuration::Max() becomes NEVER, and NEVER plus anything stays NEVER.
#include <cstdint>
#include <limits>

#include "dnp3stack/config.h"

namespace dnp3 {

using Millis = int64_t;
constexpr Millis NEVER = std::numeric_limits<Millis>::max();

// Durations this long or longer mean "never": TimeDuration::Max() and anything past a century.
constexpr Millis FOREVER = 100LL * 365 * 24 * 3600 * 1000;

// `now + delay`, saturating at NEVER.
constexpr Millis after(Millis now, Millis delay) { return delay >= NEVER - now ? NEVER : now + delay; }

// A configured duration in milliseconds: NEVER for "forever", negative counted as zero.
inline Millis to_millis(TimeDuration d) {
  const int64_t ms = d.GetMilliseconds();
  if (ms >= FOREVER) return NEVER;
  return ms < 0 ? 0 : ms;
}

// Doubles a backoff delay up to `cap`, without overflowing.
constexpr Millis doubled(Millis delay, Millis cap) { return delay >= cap / 2 ? cap : delay * 2; }

}  // namespace dnp3
