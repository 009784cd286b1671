// SPDX-License-Identifier: Apache-2.0
#pragma once
// The service manager's notifications (systemd's notify protocol): nothing is sent when the
// process was not started with NOTIFY_SOCKET.
#include <chrono>
#include <optional>

namespace service_notify {

// The agent serves: after the restore, once the control port listens.
void ready();
// The agent is stopping.
void stopping();
// The control loop is alive.
void watchdog();
// How often watchdog() must be called: half the manager's WATCHDOG_USEC, or none when it has none.
std::optional<std::chrono::microseconds> watchdog_interval();

}  // namespace service_notify
