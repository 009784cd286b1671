// SPDX-License-Identifier: Apache-2.0
#pragma once
// DNP3 over TLS to one outstation address (or a terminal server): the TCP client channel's connect
// and retry, then a TLS handshake with mutual certificates before the link counts as open. A failed
// handshake is paced like a refused connect. The session keys are renewed on a period: a key update
// under TLS 1.3, a renegotiation under TLS 1.2.
#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "channel/tcp_client_channel.h"
#include "dnp3stack/tls.h"

namespace dnp3 {

class TlsClientChannel final : public TcpClientChannel {
 public:
  // `context` is ready (certificates loaded), or null when `config`'s files could not be loaded and
  // are tried again before each connection attempt; `server_name` as TLSConfig's, already
  // defaulted: empty means no name check.
  TlsClientChannel(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels, const ChannelRetry& retry,
                   const std::string& host, const asio::ip::address_v4& local, uint16_t port,
                   std::shared_ptr<asio::ssl::context> context, const TLSConfig& config,
                   std::shared_ptr<IChannelListener> listener);
  ~TlsClientChannel() override;

 private:
  // One connection's TLS stream over its own socket, and the buffer it decrypts into: completions
  // hold it, so it outlives the connection's close.
  struct Session {
    Session(asio::ip::tcp::socket socket, asio::ssl::context& context) : stream(std::move(socket), context) {}
    asio::ssl::stream<asio::ip::tcp::socket> stream;
    std::array<uint8_t, 4096> buffer{};
  };

  std::shared_ptr<TlsClientChannel> self() { return std::static_pointer_cast<TlsClientChannel>(shared_from_this()); }
  std::string before_connect() override;
  void on_tcp_connected() override;
  void on_handshake(const asio::error_code& ec);
  void start_read() override;
  void start_write() override;
  void close_link() override;
  // Sets the name the outstation's certificate must carry; false when OpenSSL refused it.
  bool set_name_check(SSL* ssl);
  std::chrono::milliseconds period() const { return std::chrono::milliseconds(config_.renegotiate.GetMilliseconds()); }
  void schedule_renewal(std::chrono::milliseconds delay);
  void renew_keys();

  std::shared_ptr<asio::ssl::context> context_;
  TLSConfig config_;  // to load the files from while context_ is null
  std::string server_name_;
  std::shared_ptr<Session> session_;
  asio::steady_timer timer_;  // the handshake's deadline, then the next key renewal
};

}  // namespace dnp3
