// SPDX-License-Identifier: Apache-2.0
#pragma once
// One outstation's settings ("config" of "add" and "configure"), each with its default. Most go to
// the stack when the master is built; the scan periods, the command wait and mode, comm-lost
// marking and the name can change while it runs.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dnp3stack/config.h"
#include "dnp3stack/object_requests.h"

// The words of the time-sync methods, as the "time_sync" setting and the "method" of "timesync"
// name them ("none" is the setting's only).
inline constexpr std::array<std::pair<std::string_view, dnp3::TimeSyncMode>, 4> TIME_SYNC_WORDS = {
    {{"none", dnp3::TimeSyncMode::None},
     {"lan", dnp3::TimeSyncMode::LAN},
     {"non_lan", dnp3::TimeSyncMode::NonLAN},
     {"write", dnp3::TimeSyncMode::Write}}};

constexpr std::string_view time_sync_word(dnp3::TimeSyncMode mode) {
  for (const auto& [word, m] : TIME_SYNC_WORDS) {
    if (m == mode) return word;
  }
  return TIME_SYNC_WORDS[0].first;
}

enum class CommandMode : uint8_t { DIRECT, SELECT };

struct OutstationConfig {
  // Scan periods in seconds; absent: no such scan.
  std::optional<int64_t> class1_period_s = 20;
  std::optional<int64_t> class2_period_s;
  std::optional<int64_t> class3_period_s;
  std::optional<int64_t> all_classes_period_s = 60;
  int64_t response_timeout_ms = 2000;
  int64_t keep_alive_s = 60;  // the stack's own default
  // How long a write waits for each commanded point's outcome before judging it.
  int64_t command_wait_ms = 2000;
  // The channel's backoff between failed connection attempts.
  int64_t reconnect_min_ms = 1000;
  int64_t reconnect_max_ms = 60000;
  // How an outstation that asks for the time (IIN1.4) gets it, and "timesync"'s method when it
  // names none.
  dnp3::TimeSyncMode time_sync = dnp3::TimeSyncMode::None;
  CommandMode command_mode = CommandMode::DIRECT;
  // false: unsolicited reporting is disabled at start-up and never enabled.
  bool unsolicited = true;
  // While the outstation is not online, every stored point carries COMM_LOST.
  bool mark_comm_lost = false;
  std::optional<std::string> name;
  // At each link-up: the device attributes read, and these class assignments made (again after
  // each restart the outstation reports).
  bool read_attributes = false;
  std::vector<dnp3::ClassAssignment> assign_class;

  bool operator==(const OutstationConfig&) const = default;
};
