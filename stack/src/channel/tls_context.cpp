// SPDX-License-Identifier: Apache-2.0
#include "channel/tls_context.h"

#include <openssl/pem.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "channel/credential_file.h"

namespace dnp3::tls {

namespace {

// The first error OpenSSL queued, in its words, and the queue emptied.
std::string openssl_reason(const asio::error_code& ec) {
  std::string reason = ec ? ec.message() : "";
  // The text of ec wins when it is set; callers that use OpenSSL directly pass an empty one and
  // get the queued error. The queue is cleared either way, so a later failure does not report an
  // old cause.
  if (const auto code = ERR_peek_error(); code != 0 && reason.empty()) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    reason = text;
  }
  ERR_clear_error();
  return reason.empty() ? "unknown error" : reason;
}

[[noreturn]] void refuse(const std::string& what, const std::string& path, const std::string& why) {
  throw std::invalid_argument(what + " " + path + ": " + why);
}

// The whole file named `path`, or the refusal "WHAT PATH: why".
std::string read_or_refuse(const std::string& what, const std::string& path) {
  CredentialRead read = read_credential_file(path);
  if (!read.ok) refuse(what, path, read.text);
  return std::move(read.text);
}

// Why a PEM text gave nothing: OpenSSL's first error, or that it holds no `what` at all.
std::string empty_reason(const std::string& what) {
  return ERR_peek_error() != 0 ? openssl_reason({}) : "no PEM " + what + " in it";
}

// The certificates and CRLs of a PEM text into the context's store, as OpenSSL's own file loader
// takes them; how many it added.
int add_to_store(asio::ssl::context& context, const std::string& pem, bool certificates) {
  X509_STORE* store = SSL_CTX_get_cert_store(context.native_handle());
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return 0;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (infos == nullptr) return 0;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (certificates && info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1) ++added;
    if (info->crl != nullptr && X509_STORE_add_crl(store, info->crl) == 1) ++added;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return added;
}

void load_crl(asio::ssl::context& context, const std::string& path) {
  const std::string pem = read_or_refuse("cannot read CRL file", path);
  if (add_to_store(context, pem, false) == 0) refuse("cannot read CRL file", path, empty_reason("CRL"));
  // The outstation's certificate is checked against its CA's list.
  X509_STORE_set_flags(SSL_CTX_get_cert_store(context.native_handle()), X509_V_FLAG_CRL_CHECK);
}

// Whether the file has an access ACL in which no one but its owner and `user` may read it.
bool acl_lets_only(const std::string& path, uid_t user) {
  // The kernel's form of the attribute: a version word, then entries of tag, permissions and id.
  constexpr uint32_t ACL_VERSION = 2;
  constexpr uint16_t USER = 0x02, GROUP_OBJ = 0x04, GROUP = 0x08, MASK = 0x10, OTHER = 0x20;
  constexpr uint16_t READ = 0x04;
  constexpr size_t MAX_ENTRIES = 64;
  std::array<uint8_t, 4 + 8 * MAX_ENTRIES> buffer{};
  const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", buffer.data(), buffer.size());
  if (size < 4 || (size - 4) % 8 != 0) return false;
  const auto u16 = [&](size_t at) { return static_cast<uint16_t>(buffer[at] | buffer[at + 1] << 8); };
  const auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16); };
  if (u32(0) != ACL_VERSION) return false;
  uint16_t mask = 0x07;
  for (size_t at = 4; at < static_cast<size_t>(size); at += 8)
    if (u16(at) == MASK) mask = u16(at + 2);
  for (size_t at = 4; at < static_cast<size_t>(size); at += 8) {
    const uint16_t tag = u16(at);
    const bool reads = (u16(at + 2) & (tag == OTHER ? 0x07 : mask) & READ) != 0;
    if (!reads) continue;
    if (tag == GROUP_OBJ || tag == GROUP || tag == OTHER) return false;
    if (tag == USER && u32(at + 4) != user) return false;
  }
  return true;
}

}  // namespace

std::string key_file_problem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return {};
  // With an access ACL, the group bits are its mask: systemd hands a credential over as a file of
  // mode 0400 with one ACL entry for the service's user, which shows as 0440.
  if ((st.st_mode & S_IRWXO) == 0 && acl_lets_only(path, ::geteuid())) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string("mode ") + mode + ": group or others may read it (chmod 600)";
}

void configure(asio::ssl::context& context, const std::string& ca_file, const std::string& cert_file,
               const std::string& key_file) {
  SSL_CTX* ctx = context.native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  if (SSL_CTX_set_cipher_list(ctx, TLS12_CIPHERS) != 1 || SSL_CTX_set_ciphersuites(ctx, TLS13_SUITES) != 1) {
    throw std::invalid_argument("TLS suites not available: " + openssl_reason({}));
  }
  // SSL_MODE_RELEASE_BUFFERS is left off: asio's stream keeps its own record buffers, so it saved
  // no memory here (bench_tls) and cost an allocation per record.
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION);

  asio::error_code ec;
  context.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert, ec);
  // Each file is read here, never by OpenSSL's own loaders, which would open a FIFO and wait.
  const std::string ca = read_or_refuse("cannot read CA file", ca_file);
  if (add_to_store(context, ca, true) == 0) refuse("cannot read CA file", ca_file, empty_reason("certificate"));
  const std::string chain = read_or_refuse("cannot read certificate file", cert_file);
  context.use_certificate_chain(asio::buffer(chain), ec);
  if (ec) refuse("cannot read certificate file", cert_file, openssl_reason(ec));
  if (const auto problem = key_file_problem(key_file); !problem.empty()) {
    refuse("private key file refused", key_file, problem);
  }
  std::string key = read_or_refuse("cannot read private key file", key_file);
  context.use_private_key(asio::buffer(key), asio::ssl::context::pem, ec);
  // The key's text is not left behind in freed memory.
  OPENSSL_cleanse(key.data(), key.size());
  if (ec) refuse("cannot read private key file", key_file, openssl_reason(ec));
}

namespace {
std::shared_ptr<asio::ssl::context> make_context(asio::ssl::context::method method, const TLSConfig& config) {
  auto context = std::make_shared<asio::ssl::context>(method);
  configure(*context, config.caFile, config.certFile, config.keyFile);
  if (!config.crlFile.empty()) load_crl(*context, config.crlFile);
  return context;
}
}  // namespace

std::shared_ptr<asio::ssl::context> make_client_context(const TLSConfig& config) {
  return make_context(asio::ssl::context::tls_client, config);
}

std::shared_ptr<asio::ssl::context> make_server_context(const TLSConfig& config) {
  return make_context(asio::ssl::context::tls_server, config);
}

}  // namespace dnp3::tls
