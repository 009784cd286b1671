// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two sides of a channel's connection: the channel carries bytes, a master stack on it reacts to
// the link coming and going and to the frames addressed to it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dnp3 {

class MasterStack;

// What a master stack asks of its channel.
class ILinkTransmitter {
 public:
  virtual ~ILinkTransmitter() = default;
  // Queues whole link frames for the connection; dropped when it is closed.
  virtual void transmit(std::vector<uint8_t> frames) = 0;
  virtual bool is_open() const = 0;
  // A master's Enable()/Disable(): the channel opens while any stack on it is enabled.
  virtual void on_enabled_changed() = 0;
  // The stack is gone for good.
  virtual void remove_stack(const MasterStack* stack) = 0;
  // The stack's outstation stopped answering. A channel to that outstation alone ends the current
  // connection as a failed one (the stacks see the link go down and it reconnects after its retry
  // delay); a channel shared with other outstations stays open. No-op when not connected.
  virtual void fail_connection(std::string reason) = 0;
  // One request outstanding on the channel at a time: see LineTurns. A stack refused the turn is
  // woken (MasterStack::on_turn) once it is its own.
  virtual bool acquire_turn(const MasterStack& stack, int priority) = 0;
  virtual void release_turn(const MasterStack& stack) = 0;
  // On a slow line: until when (steady clock, ms) bytes already sent or already arriving are still
  // on the wire; a response timeout does not expire before it. 0 on a fast link.
  virtual int64_t line_busy_until() const { return 0; }
};

}  // namespace dnp3
