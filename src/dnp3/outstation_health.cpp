#include "dnp3/outstation_health.h"

#include <cmath>

namespace {

std::optional<double> age_s(const std::optional<dnp3::MasterStatistics::Time>& at,
                            std::chrono::steady_clock::time_point now) {
  if (!at) return std::nullopt;
  const double seconds = std::chrono::duration<double>(now - *at).count();
  // A time stamped just after `now` was read is no age at all.
  return std::max(0.0, std::round(seconds * 10.0) / 10.0);
}

}  // namespace

OutstationHealth OutstationHealth::of(std::string_view channel, const dnp3::MasterStatistics& stats,
                                      std::chrono::steady_clock::time_point now) {
  OutstationHealth h;
  h.channel = channel;
  h.online = stats.online;
  h.data_age_s = age_s(stats.lastFragment, now);
  h.integrity_age_s = age_s(stats.lastIntegrity, now);
  if (stats.lastIIN) h.iin = static_cast<uint16_t>(stats.lastIIN->LSB << 8 | stats.lastIIN->MSB);
  h.connects = stats.numConnects;
  h.disconnects = stats.numDisconnects;
  h.timeouts = stats.numResponseTimeouts;
  h.bad_responses = stats.numBadResponses;
  h.unsolicited = stats.numUnsolicited;
  // Judged on the exact age, not the rounded one.
  h.stale = !h.online || !stats.lastFragment || now - *stats.lastFragment > STALE_AFTER;
  return h;
}
