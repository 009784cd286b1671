// SPDX-License-Identifier: Apache-2.0
#pragma once
// Logs the state changes of an outstation's TCP channel and keeps the last one, and when it came,
// for "health" and "describe".
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "console/console.h"
#include "dnp3stack/master.h"

class AppChannelListener final : public dnp3::IChannelListener {
 public:
  void OnStateChange(dnp3::ChannelState state) override;

  // The last state reported (worker thread), read from any thread. CLOSED until the first report.
  dnp3::ChannelState last_state() const { return state.load(std::memory_order_relaxed); }
  // When the last state was reported (steady clock); absent before the first report.
  std::optional<std::chrono::steady_clock::time_point> changed_at() const;

  // Runs on the worker thread after each report; set before the channel exists.
  std::function<void(dnp3::ChannelState)> on_change;
  // The outstation its lines concern; set before the channel exists.
  std::shared_ptr<const console::Source> log_source;

 private:
  static constexpr std::chrono::steady_clock::rep NEVER = INT64_MIN;
  std::atomic<dnp3::ChannelState> state{dnp3::ChannelState::CLOSED};
  std::atomic<std::chrono::steady_clock::rep> changed{NEVER};
};
