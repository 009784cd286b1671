// SPDX-License-Identifier: Apache-2.0
#include "channel/tls_client_channel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "channel/tls_context.h"
#include "channel/tls_failure.h"

namespace dnp3 {

namespace {
// An outstation that takes the TCP connection but never finishes the handshake is given up on.
constexpr std::chrono::seconds HANDSHAKE_TIMEOUT{10};
// A renewal OpenSSL could not start is tried again after this.
constexpr std::chrono::milliseconds RENEWAL_RETRY{1000};

// Only parses the text as an IPv4 or IPv6 literal; no name is looked up.
bool is_ip_address(const std::string& name) {
  asio::error_code ec;
  asio::ip::make_address(name, ec);
  return !ec;
}
}  // namespace

// A null context is allowed: before_connect() then builds it from the configuration. The host
// stands in for the server name only when none is configured; a configured empty one is kept and
// sets no name check.
TlsClientChannel::TlsClientChannel(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels,
                                   const ChannelRetry& retry, const std::string& host,
                                   const asio::ip::address_v4& local, uint16_t port,
                                   std::shared_ptr<asio::ssl::context> context, const TLSConfig& config,
                                   std::shared_ptr<IChannelListener> listener)
    : TcpClientChannel(std::move(runtime), std::move(id), levels, retry, host, local, port, std::move(listener)),
      context_(std::move(context)),
      config_(config),
      server_name_(config.serverName.value_or(host)),
      timer_(runtime_->io) {}

TlsClientChannel::~TlsClientChannel() = default;

bool TlsClientChannel::set_name_check(SSL* ssl) {
  if (server_name_.empty()) return true;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // Only the subject alternative names count, never the subject's common name.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An IP address is matched against the certificate's IP entries and is not sent as SNI, which
  // carries host names only.
  if (is_ip_address(server_name_)) return X509_VERIFY_PARAM_set1_ip_asc(param, server_name_.c_str()) == 1;
  return X509_VERIFY_PARAM_set1_host(param, server_name_.c_str(), 0) == 1 &&
         SSL_set_tlsext_host_name(ssl, server_name_.c_str()) == 1;
}

// Runs before each attempt but loads the files only until it succeeds. A failure leaves context_
// null, so the next paced retry reads them again.
std::string TlsClientChannel::before_connect() {
  if (context_) return {};
  try {
    context_ = tls::make_client_context(config_);
  } catch (const std::exception& failure) {
    return std::string("TLS files not loaded: ") + failure.what();
  }
  logger_.log(flags::INFO, "TLS files loaded");
  return {};
}

void TlsClientChannel::on_tcp_connected() {
  // The stream takes over the connected socket. From here reads, writes and closing go through
  // session_, while socket_ is left unopened, ready for the next attempt.
  session_ = std::make_shared<Session>(std::move(socket_), *context_);
  if (!set_name_check(session_->stream.native_handle())) {
    // Closing comes before reporting the failure: on_connect_failed() arms the retry timer under
    // the current generation, and a later close would cancel it.
    close_link();
    return on_connect_failed(ChannelErrorKind::NAME_MISMATCH, "TLS server name not usable: " + server_name_);
  }
  const auto gen = generation_;
  timer_.expires_after(HANDSHAKE_TIMEOUT);
  // Handshake and time limit race. If the limit wins, close_link() bumps the generation and the
  // handshake's completion is ignored; if the handshake wins, the phase or generation has moved on
  // by the time a queued expiry runs.
  timer_.async_wait([self = self(), gen](const asio::error_code& ec) {
    if (ec || gen != self->generation_ || self->phase_ != Phase::OPENING) return;
    self->close_link();
    self->on_connect_failed(ChannelErrorKind::TIMED_OUT, "TLS handshake timed out");
  });
  session_->stream.async_handshake(asio::ssl::stream_base::client,
                                   [self = self(), gen, session = session_](const asio::error_code& ec) {
                                     if (gen != self->generation_ || self->phase_ != Phase::OPENING) return;
                                     self->on_handshake(ec);
                                   });
}

void TlsClientChannel::on_handshake(const asio::error_code& ec) {
  timer_.cancel();
  SSL* ssl = session_->stream.native_handle();
  if (ec) {
    // Read before close_link() resets session_, since the verify result lives in its SSL object.
    const auto failure = tls::describe_handshake_failure(SSL_get_verify_result(ssl), ec.message());
    close_link();
    return on_connect_failed(failure.kind, failure.text);
  }
  logger_.log(flags::INFO, std::string("TLS session: ") + SSL_get_version(ssl) + ", " + SSL_get_cipher_name(ssl));
  on_opened();
  // The stacks told of the opening may have closed the channel already, and then there is no
  // session to read from or renew.
  if (phase_ != Phase::OPEN) return;
  // timer_ is free again now: it limits the handshake while opening and paces key renewal once
  // open.
  schedule_renewal(period());
  start_read();
}

void TlsClientChannel::schedule_renewal(std::chrono::milliseconds delay) {
  // A period of zero or less turns renewal off.
  if (config_.renegotiate.GetMilliseconds() <= 0) return;
  const auto gen = generation_;
  timer_.expires_after(delay);
  timer_.async_wait([self = self(), gen](const asio::error_code& ec) {
    if (ec || gen != self->generation_ || self->phase_ != Phase::OPEN) return;
    self->renew_keys();
  });
}

// Only marks the session: OpenSSL sends the key update, or starts the renegotiation, with the next
// record it writes, and the read in progress carries the renegotiation's replies.
void TlsClientChannel::renew_keys() {
  SSL* ssl = session_->stream.native_handle();
  // TLS 1.3 has no renegotiation, so it gets a key update that asks the peer to renew its sending
  // keys too; earlier versions renegotiate.
  const bool tls13 = SSL_version(ssl) == TLS1_3_VERSION;
  const bool marked = tls13 ? SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED) == 1 : SSL_renegotiate(ssl) == 1;
  // OpenSSL's error queue is shared by the whole thread; an entry left here could make a later,
  // unrelated TLS operation look failed.
  ERR_clear_error();
  if (!marked) {
    // A record half written holds the update back: try again soon rather than a period later.
    logger_.log(flags::WARN, tls13 ? "TLS key update not possible now" : "TLS renegotiation not possible now");
    // The shorter of the two waits: a period of 500 ms retries after 500 ms, one of an hour after
    // 1000 ms.
    return schedule_renewal(std::min(RENEWAL_RETRY, period()));
  }
  logger_.log(flags::INFO, tls13 ? "TLS key update" : "TLS renegotiation");
  schedule_renewal(period());
}

void TlsClientChannel::start_read() {
  const auto gen = generation_;
  auto session = session_;
  // Reads into the session's own buffer, not the runtime's shared one, because the buffer stays
  // committed while the read is pending. The captured session keeps stream and buffer alive if
  // close_link() resets session_ meanwhile.
  session->stream.async_read_some(asio::buffer(session->buffer),
                                  [self = self(), gen, session](const asio::error_code& ec, size_t n) {
                                    if (gen != self->generation_ || self->phase_ != Phase::OPEN) return;
                                    if (ec)
                                      return self->on_closed_under(tls::session_error_kind(ec.message()), ec.message());
                                    self->feed(std::span<const uint8_t>(session->buffer.data(), n));
                                    // feed() may have led to a close, or a close and reopening, so
                                    // the state is checked again before the next read.
                                    if (gen == self->generation_ && self->phase_ == Phase::OPEN) self->start_read();
                                  });
}

void TlsClientChannel::start_write() {
  writing_ = true;
  const auto gen = generation_;
  auto session = session_;
  // The front entry stays queued while it is being written; on_written() pops it and starts the
  // next, so one write runs at a time.
  asio::async_write(session->stream, asio::buffer(tx_queue_.front()),
                    [self = self(), gen, session](const asio::error_code& ec, size_t) {
                      if (gen == self->generation_) self->on_written(ec);
                    });
}

void TlsClientChannel::close_link() {
  // The base goes first to bump the generation, so completions caused by the cancel and close
  // below count as stale. Its own socket_ is no longer the connection once a session exists, hence
  // the second shutdown here.
  TcpClientChannel::close_link();
  timer_.cancel();
  if (!session_) return;
  // No close_notify: the link is given up, and waiting on the peer's reply would hold it open.
  asio::error_code ignored;
  session_->stream.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  session_->stream.lowest_layer().close(ignored);
  // Pending handlers hold their own reference, so the stream is destroyed when the last of them
  // has finished.
  session_.reset();
}

}  // namespace dnp3
