// SPDX-License-Identifier: Apache-2.0
#include "dnp3/outstation_health.h"

#include <algorithm>

namespace {

// Builds a health snapshot from the channel's state name and the master's statistics, with both
// ages and the stale flag measured against the same `now`. HealthSource gathers these inputs from
// what it holds and falls back to CLOSED and default statistics where a part is absent, which
// reads as stale.
std::optional<int64_t> age_tenths(const std::optional<dnp3::MasterStatistics::Time>& at,
                                  std::chrono::steady_clock::time_point now) {
  if (!at) return std::nullopt;
  using Tenths = std::chrono::duration<int64_t, std::deci>;
  // A time stamped just after `now` was read is no age at all; halves round up.
  const auto age = std::max(now - *at, std::chrono::steady_clock::duration::zero());
  // Adding 50 ms before the truncating cast does the rounding: 1.26 s becomes 1.31 s, so 13
  // tenths.
  return std::chrono::duration_cast<Tenths>(age + std::chrono::milliseconds(50)).count();
}

}  // namespace

OutstationHealth OutstationHealth::of(std::string_view channel, const dnp3::MasterStatistics& stats,
                                      std::chrono::steady_clock::time_point now) {
  OutstationHealth h;
  h.channel = channel;
  h.online = stats.online;
  h.data_age_tenths = age_tenths(stats.lastFragment, now);
  h.integrity_age_tenths = age_tenths(stats.lastIntegrity, now);
  if (stats.lastIIN) h.iin = static_cast<uint16_t>(stats.lastIIN->LSB << 8 | stats.lastIIN->MSB);
  h.connects = stats.numConnects;
  h.disconnects = stats.numDisconnects;
  h.timeouts = stats.numResponseTimeouts;
  h.bad_responses = stats.numBadResponses;
  h.unsolicited = stats.numUnsolicited;
  h.responding = stats.responding;
  // Judged on the exact age, not the rounded one.
  h.stale = !h.online || !h.responding || !stats.lastFragment || now - *stats.lastFragment > STALE_AFTER;
  return h;
}

OutstationHealth HealthSource::health(std::chrono::steady_clock::time_point now) const {
  const dnp3::ChannelState state = channel ? channel->last_state() : dnp3::ChannelState::CLOSED;
  OutstationHealth h = OutstationHealth::of(dnp3::ChannelStateToString(state),
                                            statistics ? statistics() : dnp3::MasterStatistics{}, now);
  if (channel) {
    h.last_channel_error = channel->last_error();
    h.endpoint_conflicts = channel->endpoint_conflicts();
    for (size_t k = 0; k < dnp3::CHANNEL_ERROR_KINDS; ++k)
      h.channel_failures[k] = channel->failures(static_cast<dnp3::ChannelErrorKind>(k));
  }
  return h;
}
