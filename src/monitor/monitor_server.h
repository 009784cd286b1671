// SPDX-License-Identifier: Apache-2.0
#pragma once
// The monitoring endpoint (-http): a read-only HTTP server on a thread of its own. It reads only
// the registry feed, the control metrics and the masters' statistics readers, never waiting on
// the control thread or the DNP3 worker, so it answers while a control request waits. One event
// loop serves every connection, so clients that send slowly or never read hold a socket and a
// few kilobytes each, never a thread that /health and /metrics need.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "dnp3/dialin_listeners.h"
#include "monitor/control_metrics.h"
#include "monitor/http_address.h"
#include "monitor/registry_feed.h"

struct MonitorSources {
  std::shared_ptr<const RegistryFeed> registry;
  std::shared_ptr<const ControlMetrics> control;
  // The clock of the outstations' ages, as the agent's "health" reads it.
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  int64_t start_time_s = 0;                                 // seconds since the Unix epoch
  std::shared_ptr<const DialInListeners> dialin = nullptr;  // the -listen listeners, if any
};

class MonitorServer {
 public:
  // Binds, writes "http listening on ADDRESS port PORT" and starts serving; throws
  // std::runtime_error when the address cannot be bound.
  MonitorServer(const HttpAddress& address, MonitorSources sources);
  // Stops accepting, closes every connection and joins the thread.
  ~MonitorServer();
  MonitorServer(const MonitorServer&) = delete;
  MonitorServer& operator=(const MonitorServer&) = delete;

  uint16_t port() const { return bound_port; }

 private:
  struct Loop;
  std::unique_ptr<Loop> loop;
  uint16_t bound_port = 0;
};
