// SPDX-License-Identifier: Apache-2.0
#pragma once
// The outstation's event buffer: changes waiting to be reported, in the order they happened, each
// either free, on its way in a solicited response, or on its way in an unsolicited one. Events
// leave only when the master confirms the fragment that carried them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "outstation/database.h"
#include "outstation/encode.h"

namespace dnp3::outstation {

struct Event {
  enum class State : uint8_t { BUFFERED, SOLICITED, UNSOLICITED };
  PointKind kind = PointKind::BINARY;
  uint16_t index = 0;
  uint8_t event_class = 1;  // 1..3
  uint8_t variation = 0;    // the point's event variation when the event was made
  EventValue value;
  State state = State::BUFFERED;
  size_t fragment = 0;  // the solicited fragment that carries it
};

class EventBuffer {
 public:
  explicit EventBuffer(size_t capacity) : capacity_(capacity) {}

  // Adds an event; when the buffer is full the event is lost and the overflow flag set.
  bool add(const Event& event);
  bool overflow() const { return overflow_; }
  size_t size() const { return events_.size(); }
  size_t capacity() const { return capacity_; }

  std::vector<Event>& events() { return events_; }
  const std::vector<Event>& events() const { return events_; }

  // IIN1 bits 0x02/0x04/0x08 for the classes that have free events.
  uint8_t available_classes_iin() const;
  // Whether a free event of a class in `class_bits` (bit c for class c) exists.
  bool has_free(uint8_t class_bits) const;

  // Removes the events in `state` (and, for solicited ones, of fragment `fragment`).
  void remove(Event::State state, size_t fragment = 0);
  // Frees again every event in `state`.
  void release(Event::State state);
  void clear();

 private:
  size_t capacity_;
  std::vector<Event> events_;
  bool overflow_ = false;
};

}  // namespace dnp3::outstation
