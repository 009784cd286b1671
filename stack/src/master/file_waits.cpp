// SPDX-License-Identifier: Apache-2.0
#include "master/file_waits.h"

#include <algorithm>

namespace dnp3 {

// Keeps the pending file requests in order of arrival and ends each one with an object, a timeout
// or a lost link. A wait leaves the list before its callback runs, because the callback may submit
// work that adds a new wait.
bool FileWaits::add(Match match, Millis deadline, Done done) {
  if (waits_.size() >= MAX_WAITS) return false;
  waits_.push_back(Wait{std::move(match), deadline, std::move(done)});
  return true;
}

void FileWaits::offer(std::span<const uint8_t> objects) {
  if (waits_.empty()) return;
  auto found = app::read_file_objects(objects);
  if (!found) return;
  for (auto& object : found->objects) {
    auto it = std::find_if(waits_.begin(), waits_.end(), [&](const Wait& w) { return w.match(object); });
    if (it == waits_.end()) continue;
    auto done = std::move(it->done);
    waits_.erase(it);
    done(TaskCompletion::SUCCESS, std::move(object));
  }
}

void FileWaits::expire(Millis now) {
  std::vector<Done> expired;
  std::erase_if(waits_, [&](Wait& w) {
    if (now < w.deadline) return false;
    expired.push_back(std::move(w.done));
    return true;
  });
  // Called after the erase, as a callback that added a wait would change waits_ while it is
  // walked.
  for (auto& done : expired) done(TaskCompletion::FAILURE_RESPONSE_TIMEOUT, std::nullopt);
}

void FileWaits::drop_all() {
  auto dropped = std::move(waits_);
  waits_.clear();
  for (auto& w : dropped) w.done(TaskCompletion::FAILURE_NO_COMMS, std::nullopt);
}

Millis FileWaits::next_deadline() const {
  // Stays NEVER when nothing waits.
  Millis next = NEVER;
  for (const auto& w : waits_) next = std::min(next, w.deadline);
  return next;
}

}  // namespace dnp3
