// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which of the agent's own connections to an endpoint opened last, and when. A connection that
// drops within moments of another one to the same endpoint opening was most likely pushed off by
// it: two outstations registered on one endpoint by mistake knock each other off, the outstation
// keeping only its newest connection. Written and read on the DNP3 worker thread, by the channel
// listeners of outstations that do not share their channel.
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

class EndpointActivity {
 public:
  using Clock = std::chrono::steady_clock;
  // A drop this soon after another connection opened counts as a conflict.
  static constexpr std::chrono::seconds CONFLICT_WINDOW{2};
  // Past this many endpoints, those whose last opening is older than the window are forgotten.
  static constexpr size_t PURGE_ABOVE = 1024;

  // `who` (a listener) opened a connection to `endpoint`.
  void opened(const std::string& endpoint, const void* who, Clock::time_point at);
  // Whether a connection to `endpoint` other than `who`'s opened within the window before `at`.
  bool pushed_off(const std::string& endpoint, const void* who, Clock::time_point at) const;

 private:
  struct Last {
    const void* who = nullptr;
    Clock::time_point at;
  };
  mutable std::mutex lock_;
  std::unordered_map<std::string, Last> last_;  // guarded by lock_
};
