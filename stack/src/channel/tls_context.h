// SPDX-License-Identifier: Apache-2.0
#pragma once
// The OpenSSL context of TLS channels: TLS 1.2 and 1.3 only, ECDHE with AES-GCM, the master's
// certificate presented and the outstation's verified against the CA (and the CRL when given).
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <memory>
#include <string>

#include "dnp3stack/tls.h"

namespace dnp3::tls {

// The suites offered: TLS 1.2 (OpenSSL's cipher list) and TLS 1.3 (its ciphersuites).
inline constexpr const char* TLS12_CIPHERS =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384";
inline constexpr const char* TLS13_SUITES = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384";

// TLS 1.2 and 1.3 only, the suites above, the peer's certificate required and verified against
// `ca_file`, `cert_file` and `key_file` presented. Throws std::invalid_argument naming the file
// and what is wrong with it.
void configure(asio::ssl::context& context, const std::string& ca_file, const std::string& cert_file,
               const std::string& key_file);

// A client context from `config`: the above, the CRL when given. Throws std::invalid_argument, also
// for a key file open to group or others.
std::shared_ptr<asio::ssl::context> make_client_context(const TLSConfig& config);
// The same for the master as TLS server (outstations that dial in): the outstation's certificate
// is required and verified against the CA all the same.
std::shared_ptr<asio::ssl::context> make_server_context(const TLSConfig& config);

// Empty when the file at `path` may hold a private key; else why not ("mode 0644: group or others
// may read it").
std::string key_file_problem(const std::string& path);

}  // namespace dnp3::tls
