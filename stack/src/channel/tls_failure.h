// SPDX-License-Identifier: Apache-2.0
#pragma once
// Why a TLS handshake failed, in one phrase for the channel's WARN line.
#include <string>

namespace dnp3::tls {

// "TLS handshake failed (expired): certificate has expired": the kind (expired, unknown CA, name
// mismatch, revoked, certificate rejected, refused by the outstation, protocol) and OpenSSL's
// words. `verify_result` is SSL_get_verify_result's value, `error` the handshake's error text.
std::string describe_handshake_failure(long verify_result, const std::string& error);

}  // namespace dnp3::tls
