// SPDX-License-Identifier: Apache-2.0
#pragma once
// Logs the state changes of an outstation's TCP channel and keeps the last one, and when it came,
// for "health" and "describe"; keeps the channel's last failure too, and counts them by kind.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "console/console.h"
#include "dnp3/endpoint_activity.h"
#include "dnp3stack/master.h"

// A channel's last failed attempt or ended connection.
struct LastChannelError {
  dnp3::ChannelErrorKind kind = dnp3::ChannelErrorKind::REFUSED;
  std::string detail;
  int64_t at_ms = 0;  // ms since the Unix epoch
};

class AppChannelListener final : public dnp3::IChannelListener {
 public:
  void OnStateChange(dnp3::ChannelState state) override;
  void OnChannelError(const dnp3::ChannelError& error) override;

  // Any thread.
  std::optional<LastChannelError> last_error() const;
  uint64_t failures(dnp3::ChannelErrorKind kind) const {
    return failures_[static_cast<size_t>(kind)].load(std::memory_order_relaxed);
  }
  // Connections that dropped within moments of another of the agent's to the same endpoint opening.
  uint64_t endpoint_conflicts() const { return conflicts_.load(std::memory_order_relaxed); }

  // The last state reported (worker thread), read from any thread. CLOSED until the first report.
  dnp3::ChannelState last_state() const { return state.load(std::memory_order_relaxed); }
  // When the last state was reported (steady clock); absent before the first report.
  std::optional<std::chrono::steady_clock::time_point> changed_at() const;

  // Runs on the worker thread after each report; set before the channel exists.
  std::function<void(dnp3::ChannelState)> on_change;
  // The outstation its lines concern; set before the channel exists.
  std::shared_ptr<const console::Source> log_source;
  // For a channel of its own: the agent's other connections, and the key of its endpoint in them;
  // set before the channel exists.
  std::shared_ptr<EndpointActivity> endpoints;
  std::string endpoint_key;

 private:
  static constexpr std::chrono::steady_clock::rep NEVER = INT64_MIN;
  std::atomic<dnp3::ChannelState> state{dnp3::ChannelState::CLOSED};
  std::atomic<std::chrono::steady_clock::rep> changed{NEVER};
  mutable std::mutex error_lock;
  std::optional<LastChannelError> error;  // guarded by error_lock
  std::array<std::atomic<uint64_t>, dnp3::CHANNEL_ERROR_KINDS> failures_{};
  std::atomic<uint64_t> conflicts_{0};
};
