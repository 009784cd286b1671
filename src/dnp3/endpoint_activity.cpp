// SPDX-License-Identifier: Apache-2.0
#include "dnp3/endpoint_activity.h"

// Keeps only the newest opening per endpoint, so pushed_off() blames a drop on another listener
// only if that one opened last and at most 2 s before: 1.5 s counts, 3 s does not.
void EndpointActivity::opened(const std::string& endpoint, const void* who, Clock::time_point at) {
  std::lock_guard<std::mutex> guard(lock_);
  if (last_.size() > PURGE_ABOVE) {
    std::erase_if(last_, [&](const auto& entry) { return at - entry.second.at > CONFLICT_WINDOW; });
  }
  last_[endpoint] = Last{who, at};
}

bool EndpointActivity::pushed_off(const std::string& endpoint, const void* who, Clock::time_point at) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = last_.find(endpoint);
  return it != last_.end() && it->second.who != who && at - it->second.at <= CONFLICT_WINDOW;
}
