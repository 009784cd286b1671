// SPDX-License-Identifier: Apache-2.0
#pragma once
// Settings of a TLS channel (DNP3 over TLS with mutual certificates, as IEC 62351-3 asks).
#include <optional>
#include <string>

#include "dnp3stack/config.h"

namespace dnp3 {

struct TLSConfig {
  // PEM files: the CA that signed the outstation's certificate, the master's own certificate (chain)
  // and its private key. The key file must be closed to group and others.
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  // The DNS name or IP address the outstation's certificate must carry in its subject alternative
  // names. nullopt: the host the channel connects to; empty: no name check.
  std::optional<std::string> serverName;
  // PEM certificate revocation list of the CA; empty: none.
  std::string crlFile;
  // Session keys are renewed this long after each handshake or renewal: a key update under TLS 1.3,
  // a renegotiation under TLS 1.2. Zero or less: never.
  TimeDuration renegotiate = TimeDuration::Seconds(3600);
  // Files that cannot be loaded when the channel is added: false, the channel is refused
  // (std::invalid_argument); true, it is added all the same and loads them before each connection
  // attempt until that succeeds, each failure a WARN line paced as a refused connection. For
  // channels restored from a saved configuration, where one renamed file must not stop the rest.
  bool retryFileErrors = false;
  // The same link settings: how file errors are handled is the caller's, not the link's.
  bool operator==(const TLSConfig& other) const {
    return caFile == other.caFile && certFile == other.certFile && keyFile == other.keyFile &&
           serverName == other.serverName && crlFile == other.crlFile && renegotiate == other.renegotiate;
  }
};

}  // namespace dnp3
