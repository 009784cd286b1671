// SPDX-License-Identifier: Apache-2.0
#pragma once
// TLS in front of the simulator's outstations: the server side of the handshake with the master's
// certificate required, and "tls" lines for what happens in the session (handshake, failure,
// a key update or a renegotiation the master asks for).
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <functional>
#include <memory>
#include <string>

namespace sim {

struct TlsOptions {
  std::string cert;     // the outstation's certificate (chain), PEM
  std::string key;      // its private key, PEM
  std::string ca;       // the CA the master's certificate must be signed by
  std::string version;  // "1.2" or "1.3": only that version; empty: both
  bool enabled() const { return !cert.empty(); }
};

// Throws std::invalid_argument naming the file and what is wrong with it.
std::shared_ptr<asio::ssl::context> make_server_context(const TlsOptions& options);
// The same for dialling out: the master's certificate is verified against the CA.
std::shared_ptr<asio::ssl::context> make_client_context(const TlsOptions& options);

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket&>;

// The handshake over `socket` (which must outlive it) for outstation `station`: `done` gets the
// stream once it is up, or nullptr after a "tls station=N failed" line.
void tls_accept(asio::ssl::context& context, asio::ip::tcp::socket& socket, size_t station,
                std::function<void(std::shared_ptr<TlsStream>)> done);

// The client side of the handshake, for a station that dials its master.
void tls_connect(asio::ssl::context& context, asio::ip::tcp::socket& socket, size_t station,
                 std::function<void(std::shared_ptr<TlsStream>)> done);

}  // namespace sim
