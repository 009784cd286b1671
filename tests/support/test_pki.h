// SPDX-License-Identifier: Apache-2.0
#pragma once
// Certificates for TLS tests and benches, made at run time with the openssl command in a folder of
// their own (no key is ever kept in the tree): two CAs and certificates they sign, EC P-256 keys of
// mode 0600.
//
//   TestPki pki;                                    // CA "ca" and "other-ca"
//   pki.make_cert("outstation", "ca", "IP:127.0.0.1");  // outstation.pem, outstation.key
//   pki.cert("outstation"); pki.key("outstation");  // their paths
//   auto crl = pki.revoke("outstation", "ca");      // a CRL of "ca" that lists it
#include <string>
#include <string_view>

#include "temp_file.h"

namespace test_support {

class TestPki {
 public:
  // Makes the CAs "ca" and "other-ca"; throws std::runtime_error when openssl fails.
  TestPki();

  // A certificate `name` signed by CA `ca` with subject alternative names `san` ("IP:127.0.0.1",
  // "DNS:a.test"; empty: none), valid for `days` from now (negative: expired that long ago).
  // Throws std::runtime_error when openssl fails.
  void make_cert(std::string_view name, std::string_view ca, std::string_view san, int days = 30);

  // Revokes certificate `name` of CA `ca` and returns the path of a new CRL of that CA listing it
  // and every certificate revoked before. Throws std::runtime_error when openssl fails.
  std::string revoke(std::string_view name, std::string_view ca);

  std::string cert(std::string_view name) const { return dir_ / (std::string(name) + ".pem"); }
  std::string key(std::string_view name) const { return dir_ / (std::string(name) + ".key"); }
  const TempDir& dir() const { return dir_; }

 private:
  void make_ca(std::string_view name);

  TempDir dir_{"test_pki"};
  int crls_ = 0;
};

}  // namespace test_support
