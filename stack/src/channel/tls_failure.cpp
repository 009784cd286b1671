// SPDX-License-Identifier: Apache-2.0
#include "channel/tls_failure.h"

#include <openssl/x509_vfy.h>

#include <array>
#include <utility>

namespace dnp3::tls {

namespace {

// Pairs one X509_V_ERR_ code with the kind the channel reports for it.
struct VerifyKind {
  long code;
  ChannelErrorKind kind;
};

// Codes absent from this table stay CERTIFICATE_REJECTED. An expired CRL also gives EXPIRED, so
// that kind does not prove the certificate itself is out of date.
constexpr std::array VERIFY_KINDS{
    VerifyKind{X509_V_ERR_CERT_HAS_EXPIRED, ChannelErrorKind::EXPIRED},
    VerifyKind{X509_V_ERR_CERT_NOT_YET_VALID, ChannelErrorKind::EXPIRED},
    VerifyKind{X509_V_ERR_CRL_HAS_EXPIRED, ChannelErrorKind::EXPIRED},
    VerifyKind{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, ChannelErrorKind::UNKNOWN_CA},
    VerifyKind{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, ChannelErrorKind::UNKNOWN_CA},
    VerifyKind{X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, ChannelErrorKind::UNKNOWN_CA},
    VerifyKind{X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, ChannelErrorKind::UNKNOWN_CA},
    VerifyKind{X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, ChannelErrorKind::UNKNOWN_CA},
    VerifyKind{X509_V_ERR_CERT_SIGNATURE_FAILURE, ChannelErrorKind::UNKNOWN_CA},
    VerifyKind{X509_V_ERR_HOSTNAME_MISMATCH, ChannelErrorKind::NAME_MISMATCH},
    VerifyKind{X509_V_ERR_IP_ADDRESS_MISMATCH, ChannelErrorKind::NAME_MISMATCH},
    VerifyKind{X509_V_ERR_CERT_REVOKED, ChannelErrorKind::REVOKED},
};

// Matches on message text such as "tlsv1 alert unknown ca"; the spaces on both sides are part of
// the match, so the word at the very start or end does not count.
bool is_alert(const std::string& error) { return error.find(" alert ") != std::string::npos; }

}  // namespace

// The verify result outranks the error text: X509_V_ERR_CERT_REVOKED gives REVOKED with OpenSSL's
// words for that code, whatever `error` says. Only with X509_V_OK is `error` searched for an
// alert, and without one the kind stays PROTOCOL.
HandshakeFailure describe_handshake_failure(long verify_result, const std::string& error) {
  ChannelErrorKind kind = ChannelErrorKind::PROTOCOL;
  std::string words = error;
  if (verify_result != X509_V_OK) {
    kind = ChannelErrorKind::CERTIFICATE_REJECTED;
    for (const auto& k : VERIFY_KINDS)
      if (k.code == verify_result) kind = k.kind;
    words = X509_verify_cert_error_string(verify_result);
  } else if (is_alert(error)) {
    // An alert from the peer: it did not accept the master's certificate or offer.
    kind = ChannelErrorKind::REFUSED_BY_OUTSTATION;
  }
  return {kind, std::string("TLS handshake failed (") + ChannelErrorKindToString(kind) + "): " + words};
}

// Any text without an alert, even an empty one, counts as CLOSED_BY_PEER.
ChannelErrorKind session_error_kind(const std::string& error) {
  return is_alert(error) ? ChannelErrorKind::REFUSED_BY_OUTSTATION : ChannelErrorKind::CLOSED_BY_PEER;
}

}  // namespace dnp3::tls
