// SPDX-License-Identifier: Apache-2.0
#include "channel/dialin_link.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace dnp3 {

// Wraps one accepted socket so that its users read and write without caring whether TLS is on.
// peek_first() looks at the first byte without consuming it, handshake() may then create tls_, and
// from that point read() and write() go through the TLS stream instead of the bare socket. Each
// pending operation captures a shared pointer to the link, and closed_ is tested when it
// completes, so read, write and peek handlers are dropped after close() while a handshake handler
// is still told of the abort.
DialInLink::DialInLink(std::shared_ptr<Runtime> runtime, asio::ip::tcp::socket socket)
    : runtime_(std::move(runtime)), socket_(std::move(socket)) {
  asio::error_code ec;
  // Stored now because a closed socket can no longer be asked for its remote address; on failure
  // peer_ is a default endpoint.
  peer_ = socket_.remote_endpoint(ec);
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  socket_.set_option(asio::socket_base::keep_alive(true), ec);
  // Reads follow a readiness wait, and a wakeup with no data must return would_block rather than
  // stall the worker thread.
  socket_.non_blocking(true, ec);
}

std::string DialInLink::peer_text() const {
  auto address = peer_.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address.to_string();
}

void DialInLink::handshake(const std::shared_ptr<asio::ssl::context>& context,
                           std::function<void(const asio::error_code&)> done) {
  context_ = context;
  tls_ = std::make_unique<Tls>(socket_, *context_);
  tls_->stream.async_handshake(asio::ssl::stream_base::server,
                               [self = shared_from_this(), done = std::move(done)](const asio::error_code& ec) {
                                 // Unlike the other completions this one reports after close(), as
                                 // operation_aborted, even if the handshake itself succeeded.
                                 done(self->closed_ ? asio::error::operation_aborted : ec);
                               });
}

bool DialInLink::certificate_names(const std::string& name) const {
  if (!tls_) return false;
  // The get1 call returns an owned reference, which X509_free() below gives back.
  X509* cert = SSL_get1_peer_certificate(tls_->stream.native_handle());
  if (cert == nullptr) return false;
  constexpr unsigned flags = X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;
  asio::error_code ec;
  asio::ip::make_address(name, ec);
  const bool named = ec ? X509_check_host(cert, name.c_str(), name.size(), flags, nullptr) == 1
                        : X509_check_ip_asc(cert, name.c_str(), flags) == 1;
  X509_free(cert);
  return named;
}

void DialInLink::read(ReadHandler handler) {
  if (closed_) return;
  if (tls_) {
    tls_->stream.async_read_some(asio::buffer(tls_->buffer), [self = shared_from_this(), handler = std::move(handler)](
                                                                 const asio::error_code& ec, size_t n) {
      if (self->closed_) return;
      handler(ec, std::span<const uint8_t>(self->tls_->buffer.data(), ec ? 0 : n));
    });
    return;
  }
  socket_.async_wait(asio::ip::tcp::socket::wait_read,
                     [self = shared_from_this(), handler = std::move(handler)](const asio::error_code& ec) mutable {
                       if (self->closed_) return;
                       asio::error_code rec = ec;
                       size_t n = 0;
                       // This buffer is shared between links, so the span is good only during the
                       // handler, which must copy what it wants to keep.
                       auto& buffer = self->runtime_->read_buffer;
                       if (!rec) n = self->socket_.read_some(asio::buffer(buffer), rec);
                       if (rec == asio::error::would_block || rec == asio::error::try_again)
                         return self->read(std::move(handler));
                       handler(rec, std::span<const uint8_t>(buffer.data(), rec ? 0 : n));
                     });
}

// The bytes are not copied: the caller must keep them alive and unchanged until the write
// completes.
void DialInLink::write(std::span<const uint8_t> bytes, WriteHandler handler) {
  if (closed_) return;
  auto done = [self = shared_from_this(), handler = std::move(handler)](const asio::error_code& ec, size_t) {
    if (!self->closed_) handler(ec);
  };
  if (tls_) return asio::async_write(tls_->stream, asio::buffer(bytes.data(), bytes.size()), std::move(done));
  asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), std::move(done));
}

void DialInLink::peek_first(std::function<void(std::optional<uint8_t>)> handler) {
  socket_.async_wait(asio::ip::tcp::socket::wait_read,
                     [self = shared_from_this(), handler = std::move(handler)](const asio::error_code& ec) mutable {
                       if (self->closed_) return;
                       if (ec) return handler(std::nullopt);
                       uint8_t first = 0;
                       asio::error_code rec;
                       const size_t n =
                           self->socket_.receive(asio::buffer(&first, 1), asio::socket_base::message_peek, rec);
                       if (rec == asio::error::would_block || rec == asio::error::try_again)
                         return self->peek_first(std::move(handler));
                       // Zero bytes without an error means the peer ended its side before sending
                       // anything.
                       if (rec || n == 0) return handler(std::nullopt);
                       handler(first);
                     });
}

void DialInLink::close() {
  if (closed_) return;
  closed_ = true;
  asio::error_code ignored;
  // No close_notify under TLS: the connection is given up, and waiting on the peer would hold it.
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace dnp3
