// SPDX-License-Identifier: Apache-2.0
#pragma once
// Why a TLS handshake failed, in one phrase for the channel's WARN line.
#include <string>

#include "dnp3stack/enums.h"

namespace dnp3::tls {

struct HandshakeFailure {
  ChannelErrorKind kind;
  std::string text;  // the WARN line's words
};

// "TLS handshake failed (expired): certificate has expired": the kind (expired, unknown CA, name
// mismatch, revoked, certificate rejected, refused by the outstation, protocol) and OpenSSL's
// words. `verify_result` is SSL_get_verify_result's value, `error` the handshake's error text.
HandshakeFailure describe_handshake_failure(long verify_result, const std::string& error);

// An error that ended an open session: an alert the outstation sent (it refused the master's
// certificate after the handshake, as TLS 1.3 lets it) or a connection closed under it.
ChannelErrorKind session_error_kind(const std::string& error);

}  // namespace dnp3::tls
