// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a master's sessions ask of the channel they run on and of its clock.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "master/clock.h"

namespace dnp3 {

class IConfirmHold;

class ISessionIO {
 public:
  virtual ~ISessionIO() = default;
  // Whole link frames to write to the connection.
  virtual void send(std::vector<uint8_t> frames) = 0;
  // One call of on_timer() at `at` or later, replacing the previous request; NEVER cancels it.
  virtual void arm_timer(Millis at) = 0;
  // The outstation stopped answering (no link status came back). A channel of its own ends the
  // connection as a failed one, reconnects through its retry and reports the link down, now or
  // after this call returns; a channel shared with other outstations stays open.
  virtual void fail_connection(std::string reason) = 0;
  // The line carries one request at a time (several outstations on one link): true when this
  // session may send a request now, which it then holds until release_turn(). Otherwise the
  // channel wakes the session (on_timer) once the turn is its own.
  virtual bool acquire_turn(int priority) {
    (void)priority;
    return true;
  }
  virtual void release_turn() {}
  // The handler's hold on held confirm `id`: its Release reaches the session's
  // on_confirm_released and its end without one on_confirm_given_up, both later, on the session's
  // thread. nullptr: this channel cannot hold confirms, and the fragment is confirmed at once.
  virtual std::shared_ptr<IConfirmHold> hold_confirm(uint64_t id) {
    (void)id;
    return nullptr;
  }
  // The wall clock time synchronisation writes to the outstation: ms since 1970 UTC.
  virtual uint64_t utc_now() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  }
};

}  // namespace dnp3
