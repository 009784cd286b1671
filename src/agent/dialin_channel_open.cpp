// SPDX-License-Identifier: Apache-2.0
#include "agent/dialin_channel_open.h"

#include <stdexcept>

#include "agent/outstations.h"
#include "console/console.h"

// Finds the listener by its listen address, refuses a link address pair another outstation already
// uses there, then has that listener add the channel. Nothing is added until both checks pass, and
// the refusals made here leave as std::runtime_error with the reason.
std::shared_ptr<dnp3::IChannel> open_dialin_channel(const DialInListeners* listeners,
                                                    const std::map<int64_t, Outstation>& registered, int64_t oid,
                                                    const MasterAddress& address,
                                                    std::shared_ptr<dnp3::IChannelListener> state) {
  const ChannelChoice& c = address.channel;
  auto listener = listeners ? listeners->find(c.listen) : nullptr;
  if (!listener)
    throw std::runtime_error("channel.listen " + c.listen + " is not an address the agent listens on (-listen)");
  for (const auto& [other, entry] : registered) {
    const MasterAddress& a = entry.description.address;
    // `oid`'s own entry is passed over, so an outstation opened again under its old addresses does
    // not clash with itself. The same pair on another listen address is no clash either.
    if (other == oid || a.channel.kind != ChannelKind::DIALIN || a.channel.listen != c.listen) continue;
    if (a.outstation_addr == address.outstation_addr && a.master_addr == address.master_addr)
      throw std::runtime_error("outstation_addr " + std::to_string(address.outstation_addr) + " with master_addr " +
                               std::to_string(address.master_addr) + " already dials in to " + c.listen + " (oid " +
                               std::to_string(other) + ")");
  }
  const uint32_t filters = console::detailed() ? FILTERS : QUIET_FILTERS;
  // A line's channel is no one outstation's: its own lines carry no tag.
  const auto source = console::current_source();
  const std::string tag = source && c.dialin.line.empty() ? source->members : std::string();
  try {
    return listener->AddDialIn({"dialin", tag}, filters, c.dialin, std::move(state));
  } catch (const std::invalid_argument& refused) {
    // std::invalid_argument is no std::runtime_error, so without this a refusal by the listener
    // would slip past callers that catch the type the header promises.
    throw std::runtime_error(std::string("channel: ") + refused.what());
  }
}
