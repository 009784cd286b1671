// SPDX-License-Identifier: Apache-2.0
#pragma once
// The CONFIRMs a measurement handler holds for one outstation, in the order of their fragments. One
// is ready to go out once it and every confirm before it are released or given up, so a later
// fragment is never confirmed before an earlier one. Plain data on the worker thread: the session
// sends, the channel's hold handles carry releases here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "master/clock.h"

namespace dnp3 {

// Held at once per outstation, at most: it waits for each confirm and nothing is asked of it
// meanwhile, so a ninth cannot normally arise.
constexpr size_t MAX_HELD_CONFIRMS = 8;

class HeldConfirms {
 public:
  enum class State : uint8_t { HELD, RELEASED, GIVEN_UP };
  struct Confirm {
    uint64_t id = 0;
    bool unsolicited = false;
    uint8_t seq = 0;
    bool wanted = false;            // the fragment asked for a confirm
    bool resumes_response = false;  // more fragments follow it: their timeout starts when it goes
    Millis since = 0;
    State state = State::HELD;
    std::function<void(bool sent)> done;
  };

  bool empty() const { return queue_.empty(); }
  bool full() const { return queue_.size() >= MAX_HELD_CONFIRMS; }
  // A confirm to hold, after every one held so far; returns its id, never 0 and never reused.
  uint64_t hold(bool unsolicited, uint8_t seq, bool wanted, Millis now);
  Confirm& newest() { return queue_.back(); }
  void forget_newest() { queue_.pop_back(); }
  // False for an id no longer held (given up, or its connection dropped); `done` is then left as is.
  bool release(uint64_t id, std::function<void(bool sent)>& done);
  // The confirm given up, or null for an id no longer held.
  const Confirm* give_up(uint64_t id);
  // Whether an unsolicited fragment of this sequence number still waits for its confirm.
  bool holds_unsolicited(uint8_t seq) const;
  // Whether the confirms at the front that are no longer held include one to send.
  bool send_ready() const;
  // The confirms at the front that are no longer held, in fragment order.
  std::vector<Confirm> take_ready();
  // Every confirm, on a link down.
  std::vector<Confirm> take_all();

 private:
  Confirm* find(uint64_t id);

  std::vector<Confirm> queue_;  // fragment order, bounded by MAX_HELD_CONFIRMS
  uint64_t next_id_ = 1;
};

}  // namespace dnp3
