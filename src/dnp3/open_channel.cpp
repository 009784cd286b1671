// SPDX-License-Identifier: Apache-2.0
#include "dnp3/open_channel.h"

#include <stdexcept>

// Picks the manager or listener call that creates an outstation's channel and hands the state
// listener on to it. The kind decides first; for TLS and TCP the shared flag then chooses between
// a shared client, which gets no log tag, and one of the outstation's own, which does. Serial and
// dial-in ignore that flag.
std::shared_ptr<dnp3::IChannel> open_channel(dnp3::DNP3Manager& manager, const MasterAddress& address,
                                             uint32_t filters, const dnp3::ChannelRetry& retry,
                                             const std::string& log_tag,
                                             std::shared_ptr<dnp3::IChannelListener> listener) {
  // A link shared by several outstations is no one outstation's: its own lines carry no tag.
  const ChannelChoice& c = address.channel;
  switch (c.kind) {
    case ChannelKind::SERIAL: return manager.AddSerial("serial", filters, retry, c.serial, std::move(listener));
    case ChannelKind::DIALIN:
      if (!c.listener) throw std::runtime_error("no listener is open on " + c.listen);
      // A named line counts as shared, so its channel gets an empty tag; with no line given it
      // carries the outstation's log_tag.
      return c.listener->AddDialIn({"dialin", c.dialin.line.empty() ? log_tag : std::string()}, filters, c.dialin,
                                   std::move(listener));
    case ChannelKind::TLS:
      if (c.shared)
        return manager.AddSharedTLSClient("tlsclient", filters, retry, address.ipaddr, LOCAL, address.ipport, c.tls,
                                          std::move(listener));
      return manager.AddTLSClient({"tlsclient", log_tag}, filters, retry, address.ipaddr, LOCAL, address.ipport, c.tls,
                                  std::move(listener));
    // Leaves the switch for the plain TCP returns below, which also end the function for a value
    // outside the enum.
    case ChannelKind::TCP: break;
  }
  if (c.shared)
    return manager.AddSharedTCPClient("tcpclient", filters, retry, address.ipaddr, LOCAL, address.ipport,
                                      std::move(listener));
  return manager.AddTCPClient({"tcpclient", log_tag}, filters, retry, address.ipaddr, LOCAL, address.ipport,
                              std::move(listener));
}
