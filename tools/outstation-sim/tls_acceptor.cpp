// SPDX-License-Identifier: Apache-2.0
#include "tls_acceptor.h"

#include <openssl/ssl.h>

#include <stdexcept>

#include "channel/tls_context.h"
#include "output.h"

namespace sim {

namespace {

// A master that connects and never completes the handshake is dropped after this.
constexpr std::chrono::seconds HANDSHAKE_TIMEOUT{10};

// What the session's "tls" lines need to know, kept on the SSL object.
struct SessionNote {
  size_t station = 0;
  // Stays false through the first handshake, so that its own ClientHello is not reported as a
  // renegotiation.
  bool established = false;
};

// Reserves the SSL ex-data slot on the first call and returns the same number afterwards. Storing
// and looking up must use one index, or on_message would not find the note.
int note_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Handshake messages from the master after the first handshake: a key update (TLS 1.3) or a new
// ClientHello (a TLS 1.2 renegotiation).
void on_message(int write_p, int, int content_type, const void* buf, size_t len, SSL* ssl, void*) {
  // A nonzero write_p marks a message this side sent; record types other than handshake and empty
  // messages are skipped too, so reading the first byte below is valid.
  if (write_p != 0 || content_type != SSL3_RT_HANDSHAKE || len == 0) return;
  const auto* note = static_cast<SessionNote*>(SSL_get_ex_data(ssl, note_index()));
  if (note == nullptr || !note->established) return;
  // A handshake message begins with its one-byte type.
  const auto type = static_cast<const unsigned char*>(buf)[0];
  if (type == SSL3_MT_KEY_UPDATE) print_event("tls", note->station, "key-update");
  if (type == SSL3_MT_CLIENT_HELLO) print_event("tls", note->station, "renegotiation");
}

// The certificate comes back with a reference of its own, hence the free on the way out. The
// subject is cut to fit the 256-byte buffer and copied into the returned string.
std::string peer_name(SSL* ssl) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (cert == nullptr) return "none";
  char name[256];
  X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
  X509_free(cert);
  return name;
}

}  // namespace

namespace {
std::shared_ptr<asio::ssl::context> make_context(const TlsOptions& options, asio::ssl::context::method method) {
  auto context = std::make_shared<asio::ssl::context>(method);
  dnp3::tls::configure(*context, options.ca, options.cert, options.key);
  SSL_CTX* ctx = context->native_handle();
  // Each setting moves one bound only: "1.2" caps the maximum, "1.3" raises the minimum, and any
  // other text leaves both as they were.
  if (options.version == "1.2") SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  if (options.version == "1.3") SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  // The master renews keys by renegotiating under TLS 1.2; OpenSSL refuses that unless asked.
  SSL_CTX_set_options(ctx, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
  // Sessions created from this context inherit the callback, which finds its station through the
  // note attached to each SSL object.
  SSL_CTX_set_msg_callback(ctx, on_message);
  return context;
}
}  // namespace

std::shared_ptr<asio::ssl::context> make_server_context(const TlsOptions& options) {
  return make_context(options, asio::ssl::context::tls_server);
}

std::shared_ptr<asio::ssl::context> make_client_context(const TlsOptions& options) {
  return make_context(options, asio::ssl::context::tls_client);
}

namespace {
void handshake(asio::ssl::stream_base::handshake_type type, asio::ssl::context& context, asio::ip::tcp::socket& socket,
               size_t station, std::function<void(std::shared_ptr<TlsStream>)> done) {
  // The note lives as long as the stream: the message callback looks at it until then.
  struct Session {
    Session(asio::ip::tcp::socket& socket, asio::ssl::context& context, size_t station)
        : stream(socket, context), note{station, false} {}
    TlsStream stream;
    SessionNote note;
  };
  // Shared because the handshake completes after this function has returned; the heap object also
  // keeps the note's address fixed for the pointer stored in the SSL object.
  auto session = std::make_shared<Session>(socket, context, station);
  SSL* ssl = session->stream.native_handle();
  SSL_set_ex_data(ssl, note_index(), &session->note);
  auto timer = std::make_shared<asio::steady_timer>(socket.get_executor(), HANDSHAKE_TIMEOUT);
  // Closing the socket makes the pending handshake complete with an error, so a timeout reaches
  // `done` through the same failure path. Cancelling the timer gives this handler an error code,
  // and it then leaves the socket alone.
  timer->async_wait([&socket](std::error_code ec) {
    if (ec) return;
    std::error_code ignored;
    socket.close(ignored);
  });
  // Capturing the session keeps the stream, and with it the raw `ssl` pointer, alive until the
  // handshake ends.
  session->stream.async_handshake(type, [session, timer, ssl, done = std::move(done)](std::error_code ec) {
    timer->cancel();
    const size_t station = session->note.station;
    if (ec) {
      // A failed certificate check has a more precise reason than the general handshake error, so
      // it takes precedence; otherwise the error code's message is printed.
      const long verify = SSL_get_verify_result(ssl);
      const std::string reason = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : ec.message();
      print_event("tls", station, "failed reason=" + reason);
      return done(nullptr);
    }
    session->note.established = true;
    print_event("tls", station,
                std::string("handshake version=") + SSL_get_version(ssl) + " cipher=" + SSL_get_cipher_name(ssl) +
                    " peer=" + peer_name(ssl));
    // The pointer refers to the stream but shares ownership of the whole session, so the note
    // lives until the caller releases the stream.
    done(std::shared_ptr<TlsStream>(session, &session->stream));
  });
}

}  // namespace

void tls_accept(asio::ssl::context& context, asio::ip::tcp::socket& socket, size_t station,
                std::function<void(std::shared_ptr<TlsStream>)> done) {
  handshake(asio::ssl::stream_base::server, context, socket, station, std::move(done));
}

void tls_connect(asio::ssl::context& context, asio::ip::tcp::socket& socket, size_t station,
                 std::function<void(std::shared_ptr<TlsStream>)> done) {
  handshake(asio::ssl::stream_base::client, context, socket, station, std::move(done));
}

}  // namespace sim
