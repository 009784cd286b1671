// SPDX-License-Identifier: Apache-2.0
#pragma once
// What "health" tells a client about one outstation: the channel's last state and what the master
// reports about itself, with ages taken against a clock the caller gives.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "dnp3/app_channel_listener.h"
#include "dnp3stack/master.h"

// Data older than this is stale: two class 1 periods (20 s each) and a margin.
inline constexpr std::chrono::seconds STALE_AFTER{45};

struct OutstationHealth {
  std::string_view channel;  // "OPENING", "OPEN", "CLOSED", "SHUTDOWN": a name that lives as long as the program
  bool online = false;
  std::optional<int64_t> data_age_tenths;  // tenths of a second, rounded
  std::optional<int64_t> integrity_age_tenths;
  std::optional<uint16_t> iin;  // IIN1 * 256 + IIN2
  uint64_t connects = 0;
  uint64_t disconnects = 0;
  uint64_t timeouts = 0;
  uint64_t bad_responses = 0;
  uint64_t unsolicited = 0;
  bool stale = true;
  bool responding = true;
  std::optional<LastChannelError> last_channel_error;
  // Failed attempts and ended connections, by kind.
  std::array<uint64_t, dnp3::CHANNEL_ERROR_KINDS> channel_failures{};
  uint64_t endpoint_conflicts = 0;

  static OutstationHealth of(std::string_view channel, const dnp3::MasterStatistics& stats,
                             std::chrono::steady_clock::time_point now);
};

// What health() reads of one master, kept apart from it: a thread other than the control thread can
// hold and read it after the master is deleted, and holding it keeps neither the master nor its
// channel open.
class HealthSource {
 public:
  // Without a channel listener the channel reads "CLOSED".
  HealthSource(std::shared_ptr<const AppChannelListener> channel, dnp3::IMaster::StatisticsReader statistics)
      : channel(std::move(channel)), statistics(std::move(statistics)) {}

  OutstationHealth health(std::chrono::steady_clock::time_point now) const;

 private:
  std::shared_ptr<const AppChannelListener> channel;
  dnp3::IMaster::StatisticsReader statistics;
};
