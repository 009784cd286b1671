// SPDX-License-Identifier: Apache-2.0
#pragma once
// One accepted connection, plain TCP or TLS with the master as server: read, write and close the
// same way whichever it is, while the listener identifies the caller and after a dial-in channel
// has taken it over. Completions hold it, so it outlives its close.
#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel/runtime.h"

namespace dnp3 {

class DialInLink : public std::enable_shared_from_this<DialInLink> {
 public:
  using ReadHandler = std::function<void(const asio::error_code&, std::span<const uint8_t>)>;
  using WriteHandler = std::function<void(const asio::error_code&)>;

  DialInLink(std::shared_ptr<Runtime> runtime, asio::ip::tcp::socket socket);

  // Runs the server side of a TLS handshake over the socket; from then on every read and write is
  // TLS. The outstation's certificate must verify against the context's CA.
  void handshake(const std::shared_ptr<asio::ssl::context>& context, std::function<void(const asio::error_code&)> done);
  bool is_tls() const { return tls_ != nullptr; }
  // Whether the verified certificate of the peer carries `name` (DNS name or IP address) in its
  // subject alternative names.
  bool certificate_names(const std::string& name) const;

  // Waits for the next bytes; at most one read outstanding.
  void read(ReadHandler handler);
  void write(std::span<const uint8_t> bytes, WriteHandler handler);
  // The first byte waiting, not consumed; nullopt until one has arrived or when the peer closed.
  void peek_first(std::function<void(std::optional<uint8_t>)> handler);
  void close();

  const asio::ip::tcp::endpoint& peer() const { return peer_; }
  std::string peer_text() const;

 private:
  std::shared_ptr<Runtime> runtime_;
  asio::ip::tcp::socket socket_;
  asio::ip::tcp::endpoint peer_;
  // TLS reads decrypt into a buffer of their own; plain reads use the runtime's shared one.
  struct Tls {
    Tls(asio::ip::tcp::socket& socket, asio::ssl::context& context) : stream(socket, context) {}
    asio::ssl::stream<asio::ip::tcp::socket&> stream;
    std::array<uint8_t, 4096> buffer{};
  };
  std::shared_ptr<asio::ssl::context> context_;  // outlives tls_
  std::unique_ptr<Tls> tls_;
  bool closed_ = false;
};

}  // namespace dnp3
