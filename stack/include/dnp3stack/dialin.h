// SPDX-License-Identifier: Apache-2.0
#pragma once
// The master as TCP server: outstations that open the connection themselves (cellular modems,
// carrier NAT). A listener accepts connections on one address and port and hands each to the
// dial-in channel of the outstation its first valid frame names: SRC the outstation's address, DEST
// the master's. A connection silent for two seconds is asked for its link status on behalf of each
// outstation still waiting for its connection, one after another.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dnp3stack/config.h"
#include "dnp3stack/log.h"
#include "dnp3stack/master.h"
#include "dnp3stack/tls.h"

namespace dnp3 {

struct ListenerConfig {
  std::string address = "127.0.0.1";
  uint16_t port = 20000;  // 0: any free port (see IListener::Port)
  // A connection that is not matched to an outstation within this time is closed.
  TimeDuration listenTimeout = TimeDuration::Seconds(30);
};

// How an outstation (or every outstation of one line) dials in.
struct DialInSettings {
  // The networks its connections may come from (CIDR, IPv4 or IPv6); empty: any.
  std::vector<std::string> from;
  // Outstations naming the same non-empty line share one connection (a terminal server dialling
  // in for a multi-drop line): the first frame of any of them matches it for all.
  std::string line;
  // DNP3 over TLS with the master as server. `serverName` is the name the outstation's certificate
  // must carry in its subject alternative names (DNS name or IP address); the CA, certificate, key
  // and CRL files are the listener's, the same for every TLS outstation on it.
  std::optional<TLSConfig> tls;
  bool operator==(const DialInSettings&) const = default;
};

// Empty when every entry of `from` is a network (ADDRESS/PREFIX, or one address); else what is wrong
// with the first that is not.
std::string NetworkProblem(const std::vector<std::string>& from);

// What became of a connection the listener accepted.
enum class DialInOutcome : uint8_t {
  MATCHED = 0,    // handed to an outstation's channel
  REFUSED = 1,    // from outside the outstation's networks, wrong TLS, a certificate without its name
  UNMATCHED = 2,  // no valid frame in time, or frames naming no outstation registered here
};
const char* DialInOutcomeToString(DialInOutcome outcome);

struct DialInReport {
  DialInOutcome outcome = DialInOutcome::UNMATCHED;
  std::string peer;  // the remote IP address
  uint16_t peerPort = 0;
  // The (SRC, DEST) pairs of the valid frames received before the decision, oldest first.
  std::vector<std::pair<uint16_t, uint16_t>> seen;
  std::string reason;  // empty when matched
};

// Told of every accepted connection's fate, on the manager's worker thread.
class IListenerHandler {
 public:
  virtual ~IListenerHandler() = default;
  virtual void OnDialIn(const DialInReport& report) { (void)report; }
};

class IListener {
 public:
  virtual ~IListener() = default;
  // The channel of an outstation that dials in here; add its master with the usual AddMaster. A
  // `line` already on this listener returns that line's channel (`listener` hears of its state too).
  // Throws std::invalid_argument for a bad network, for settings that differ from the line's, or
  // TLS files that differ from those of the listener's other TLS outstations or cannot be loaded.
  virtual std::shared_ptr<IChannel> AddDialIn(const LogName& id, uint32_t levels, const DialInSettings& settings,
                                              std::shared_ptr<IChannelListener> listener) = 0;
  // The port listened on.
  virtual uint16_t Port() const = 0;
  // Stops accepting and closes the connections not yet matched; the dial-in channels live on.
  virtual void Shutdown() = 0;
};

}  // namespace dnp3
