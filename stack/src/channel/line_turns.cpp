// SPDX-License-Identifier: Apache-2.0
#include "channel/line_turns.h"

#include <algorithm>

#include "master/task_scheduler.h"

namespace dnp3 {

bool LineTurns::acquire(Id who, int priority) {
  if (holder_ == who) return true;
  // A free line has nobody waiting: release() hands it on to the first in line.
  if (!holder_) {
    holder_ = who;
    return true;
  }
  const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiter& w) { return w.who == who; });
  if (it == waiting_.end()) waiting_.push_back({who, priority});
  else it->priority = std::min(it->priority, priority);
  return false;
}

LineTurns::Id LineTurns::release(Id who) {
  std::erase_if(waiting_, [&](const Waiter& w) { return w.who == who; });
  if (holder_ != who) return nullptr;
  holder_ = nullptr;
  if (waiting_.empty()) return nullptr;
  // A command that waits goes first; among the rest, whoever asked first.
  auto next =
      std::find_if(waiting_.begin(), waiting_.end(), [](const Waiter& w) { return w.priority <= priority::COMMAND; });
  if (next == waiting_.end()) next = waiting_.begin();
  holder_ = next->who;
  waiting_.erase(next);
  return holder_;
}

void LineTurns::clear() {
  holder_ = nullptr;
  waiting_.clear();
}

}  // namespace dnp3
