// SPDX-License-Identifier: Apache-2.0
#include "master/held_confirms.h"

#include <algorithm>
#include <utility>

namespace dnp3 {

// Queues the confirms in fragment order and lets them go only from the front. hold() appends one,
// release() or give_up() marks it by id, and take_ready() removes the front run that is no longer
// held; a marked confirm behind a held one stays queued until that one is marked too.
uint64_t HeldConfirms::hold(bool unsolicited, uint8_t seq, bool wanted, Millis now) {
  Confirm confirm;
  confirm.id = next_id_++;
  confirm.unsolicited = unsolicited;
  confirm.seq = seq;
  confirm.wanted = wanted;
  confirm.since = now;
  queue_.push_back(std::move(confirm));
  return queue_.back().id;
}

HeldConfirms::Confirm* HeldConfirms::find(uint64_t id) {
  const auto it = std::find_if(queue_.begin(), queue_.end(), [id](const Confirm& c) { return c.id == id; });
  // Only a HELD confirm is found, so a second release, or a release after giving up, has no
  // effect.
  return it == queue_.end() || it->state != State::HELD ? nullptr : &*it;
}

bool HeldConfirms::release(uint64_t id, std::function<void(bool sent)>& done) {
  Confirm* confirm = find(id);
  if (!confirm) return false;
  confirm->state = State::RELEASED;
  confirm->done = std::move(done);
  return true;
}

// The pointer leads into queue_ and is good until the queue next changes.
const HeldConfirms::Confirm* HeldConfirms::give_up(uint64_t id) {
  Confirm* confirm = find(id);
  if (confirm) confirm->state = State::GIVEN_UP;
  return confirm;
}

bool HeldConfirms::holds_unsolicited(uint8_t seq) const {
  return std::any_of(queue_.begin(), queue_.end(),
                     [seq](const Confirm& c) { return c.unsolicited && c.seq == seq && c.state != State::GIVEN_UP; });
}

bool HeldConfirms::send_ready() const {
  for (const Confirm& c : queue_) {
    // HELD then RELEASED gives false; GIVEN_UP then a wanted RELEASED gives true.
    if (c.state == State::HELD) return false;
    if (c.state == State::RELEASED && c.wanted) return true;
  }
  return false;
}

std::vector<HeldConfirms::Confirm> HeldConfirms::take_ready() {
  const auto end = std::find_if(queue_.begin(), queue_.end(), [](const Confirm& c) { return c.state == State::HELD; });
  std::vector<Confirm> ready(std::make_move_iterator(queue_.begin()), std::make_move_iterator(end));
  queue_.erase(queue_.begin(), end);
  return ready;
}

std::vector<HeldConfirms::Confirm> HeldConfirms::take_all() { return std::exchange(queue_, {}); }

}  // namespace dnp3
