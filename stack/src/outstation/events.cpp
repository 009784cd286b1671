// SPDX-License-Identifier: Apache-2.0
#include "outstation/events.h"

#include <algorithm>

namespace dnp3::outstation {

// Holds events in one vector in the order they were added and tracks their way out by the state
// field alone. A full buffer refuses the new event and keeps the old ones. Events enter as
// BUFFERED; once a response has marked them, remove() erases them or release() makes them free to
// be reported again.
bool EventBuffer::add(const Event& event) {
  if (events_.size() >= capacity_) {
    overflow_ = true;
    return false;
  }
  events_.push_back(event);
  events_.back().state = Event::State::BUFFERED;
  return true;
}

uint8_t EventBuffer::available_classes_iin() const {
  uint8_t iin = 0;
  for (const auto& e : events_) {
    if (e.state == Event::State::BUFFERED) iin |= static_cast<uint8_t>(1u << e.event_class);
  }
  return iin;
}

bool EventBuffer::has_free(uint8_t class_bits) const {
  return std::any_of(events_.begin(), events_.end(), [&](const Event& e) {
    return e.state == Event::State::BUFFERED && (class_bits & (1u << e.event_class)) != 0;
  });
}

void EventBuffer::remove(Event::State state, size_t fragment) {
  const auto before = events_.size();
  // The fragment number matters for SOLICITED events alone; with another state the argument is
  // ignored.
  std::erase_if(events_, [&](const Event& e) {
    return e.state == state && (state != Event::State::SOLICITED || e.fragment == fragment);
  });
  // Room was made: the master has what overflowed away, so the condition is over.
  if (events_.size() < before) overflow_ = false;
}

void EventBuffer::release(Event::State state) {
  for (auto& e : events_) {
    if (e.state == state) e.state = Event::State::BUFFERED;
  }
}

void EventBuffer::clear() {
  events_.clear();
  overflow_ = false;
}

}  // namespace dnp3::outstation
