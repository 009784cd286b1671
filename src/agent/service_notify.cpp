// SPDX-License-Identifier: Apache-2.0
#include "agent/service_notify.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

namespace service_notify {

// Passes the agent's state to systemd, ignoring whether the message arrived, and derives the
// watchdog's ping interval.
void ready() { sd_notify(0, "READY=1"); }

void stopping() { sd_notify(0, "STOPPING=1"); }

void watchdog() { sd_notify(0, "WATCHDOG=1"); }

std::optional<std::chrono::microseconds> watchdog_interval() {
  uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
  // A 30 s timeout gives 15 s.
  return std::chrono::microseconds(usec / 2);
}

}  // namespace service_notify
