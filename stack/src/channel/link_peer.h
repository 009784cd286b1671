#pragma once
// The two sides of a channel's connection: the channel carries bytes, a master stack on it reacts to
// the link coming and going and to the frames addressed to it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dnp3 {

// What a master stack asks of its channel.
class ILinkTransmitter {
 public:
  virtual ~ILinkTransmitter() = default;
  // Queues whole link frames for the connection; dropped when it is closed.
  virtual void transmit(std::vector<uint8_t> frames) = 0;
  // A master's Enable()/Disable(): the channel opens while any stack on it is enabled.
  virtual void on_enabled_changed() = 0;
  // Ends the current connection as a failed one (the peer stopped answering): the stacks see the
  // link go down and the channel reconnects after its retry delay. No-op when not connected.
  virtual void fail_connection(std::string reason) = 0;
};

}  // namespace dnp3
