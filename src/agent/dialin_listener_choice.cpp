// SPDX-License-Identifier: Apache-2.0
#include "agent/dialin_listener_choice.h"

// Gives a dial-in outstation its listener and compares its link address pair with the other
// registered masters on the same listen address. A returned text is the refusal; nullopt means the
// caller can go on.
std::optional<std::string> find_listener(const DialInListeners& listeners, const Registry& registry, int64_t oid,
                                         MasterAddress& address) {
  ChannelChoice& c = address.channel;
  if (c.kind != ChannelKind::DIALIN) return std::nullopt;
  // Set before the clash check, so a refusal over link addresses returns with the listener already
  // filled in.
  c.listener = listeners.find(c.listen);
  if (!c.listener) return "channel.listen " + c.listen + " is not an address the agent listens on (-listen)";
  for (const auto& [other, master] : registry) {
    const MasterAddress& a = master->describe();
    if (other == oid || a.channel.kind != ChannelKind::DIALIN || a.channel.listen != c.listen) continue;
    if (a.outstation_addr == address.outstation_addr && a.master_addr == address.master_addr)
      return "outstation_addr " + std::to_string(address.outstation_addr) + " with master_addr " +
             std::to_string(address.master_addr) + " already dials in to " + c.listen + " (oid " +
             std::to_string(other) + ")";
  }
  return std::nullopt;
}
