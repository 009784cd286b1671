// SPDX-License-Identifier: Apache-2.0
#pragma once
// What every channel and master shares with the manager: the event loop and the log handler. Held
// by shared pointer so that handles outliving the manager still post safely (into a stopped loop).
#include <array>
#include <asio.hpp>
#include <atomic>
#include <memory>

#include "dnp3stack/log.h"

namespace dnp3 {

struct Runtime {
  explicit Runtime(std::shared_ptr<ILogHandler> handler) : log_handler(std::move(handler)) {}

  asio::io_context io{1};
  std::shared_ptr<ILogHandler> log_handler;
  // Set once the manager has shut down: later requests are dropped instead of run.
  std::atomic<bool> stopped{false};
  // Every channel reads into this one buffer: reads run one at a time on the single worker thread,
  // and a buffer per connection would cost each master 4 KiB.
  std::array<uint8_t, 4096> read_buffer{};

  // Runs `f` on the worker thread unless the manager has shut down by then.
  template <class F>
  void post(F&& f) {
    if (stopped.load(std::memory_order_acquire)) return;
    asio::post(io, [this, f = std::forward<F>(f)]() mutable {
      if (!stopped.load(std::memory_order_acquire)) f();
    });
  }
};

}  // namespace dnp3
