#pragma once
// The two sides of a channel's connection: the channel carries bytes, a master stack on it reacts to
// the link coming and going and to the frames addressed to it.
#include <cstdint>
#include <span>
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
};

}  // namespace dnp3
