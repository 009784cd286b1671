// SPDX-License-Identifier: Apache-2.0
#include "channel/tls_failure.h"

#include <openssl/x509_vfy.h>

#include <array>
#include <utility>

namespace dnp3::tls {

namespace {

// Turns the outcome of a failed TLS handshake into one line of text. A verify result other than
// X509_V_OK decides the wording by itself: its kind comes from the table, and OpenSSL's own
// description of the code follows. With X509_V_OK the kind is read from the handshake's error text
// instead, and that text is appended unchanged.
struct VerifyKind {
  long code;
  const char* kind;
};

constexpr std::array VERIFY_KINDS{
    VerifyKind{X509_V_ERR_CERT_HAS_EXPIRED, "expired"},
    VerifyKind{X509_V_ERR_CERT_NOT_YET_VALID, "expired"},
    VerifyKind{X509_V_ERR_CRL_HAS_EXPIRED, "expired"},
    VerifyKind{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "unknown CA"},
    VerifyKind{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "unknown CA"},
    VerifyKind{X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, "unknown CA"},
    VerifyKind{X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "unknown CA"},
    VerifyKind{X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "unknown CA"},
    VerifyKind{X509_V_ERR_CERT_SIGNATURE_FAILURE, "unknown CA"},
    VerifyKind{X509_V_ERR_HOSTNAME_MISMATCH, "name mismatch"},
    VerifyKind{X509_V_ERR_IP_ADDRESS_MISMATCH, "name mismatch"},
    VerifyKind{X509_V_ERR_CERT_REVOKED, "revoked"},
};

}  // namespace

std::string describe_handshake_failure(long verify_result, const std::string& error) {
  if (verify_result != X509_V_OK) {
    // Stays in place for a code the table does not list, so that verify error still gets a kind.
    const char* kind = "certificate rejected";
    for (const auto& k : VERIFY_KINDS)
      if (k.code == verify_result) kind = k.kind;
    return std::string("TLS handshake failed (") + kind + "): " + X509_verify_cert_error_string(verify_result);
  }
  // An alert from the peer: it did not accept the master's certificate or offer.
  const char* kind = error.find(" alert ") != std::string::npos ? "refused by the outstation" : "protocol";
  return std::string("TLS handshake failed (") + kind + "): " + error;
}

}  // namespace dnp3::tls
