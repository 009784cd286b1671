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
  bool operator==(const TLSConfig&) const = default;
};

}  // namespace dnp3
