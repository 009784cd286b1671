// SPDX-License-Identifier: Apache-2.0
#include "test_pki.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

// Builds a small PKI by running openssl commands through the shell, each of which must exit with 0
// or an exception ends the step. All keys, certificates, requests and CA databases lie in one
// temporary folder and are found again by name alone. A CA must therefore exist before make_cert()
// signs with it, and a certificate before revoke() lists it.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string shell_quoted(const std::string& path) { return "'" + path + "'"; }

// -nodes leaves the key unencrypted, so openssl doesn't stop to ask for a passphrase.
constexpr const char* NEW_EC_KEY = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

}  // namespace

TestPki::TestPki() {
  make_ca("ca");
  make_ca("other-ca");
}

void TestPki::make_ca(std::string_view name) {
  const std::string n(name);
  run("openssl req -x509 " + std::string(NEW_EC_KEY) + " -keyout " + shell_quoted(key(n)) + " -out " +
      shell_quoted(cert(n)) + " -subj /CN=" + n + " -days 30");
  ::chmod(key(n).c_str(), 0600);
}

// Works in two steps: a request carrying the new key and the names, then the CA's signature over
// it.
void TestPki::make_cert(std::string_view name, std::string_view ca, std::string_view san, int days) {
  const std::string n(name);
  const std::string request = dir_ / (n + ".csr");
  std::string ext;
  if (!san.empty()) ext = " -addext subjectAltName=" + std::string(san);
  run("openssl req " + std::string(NEW_EC_KEY) + " -keyout " + shell_quoted(key(n)) + " -out " + shell_quoted(request) +
      " -subj /CN=" + n + ext);
  ::chmod(key(n).c_str(), 0600);
  // Without -copy_extensions the subject alternative names of the request would not reach the
  // certificate. -CAcreateserial makes the CA's serial number file when there is none yet.
  run("openssl x509 -req -in " + shell_quoted(request) + " -CA " + shell_quoted(cert(ca)) + " -CAkey " +
      shell_quoted(key(ca)) + " -CAcreateserial -copy_extensions copy -days " + std::to_string(days) + " -out " +
      shell_quoted(cert(n)));
}

std::string TestPki::revoke(std::string_view name, std::string_view ca) {
  const std::string c(ca);
  // openssl ca keeps what it revoked in a database of its own per CA.
  const std::string config = dir_ / (c + "-ca.cnf");
  const std::string database = dir_ / (c + "-index.txt");
  const std::string number = dir_ / (c + "-crlnumber");
  // Written on the first revocation of a CA only; rewriting the database later would lose the
  // earlier entries.
  if (!std::filesystem::exists(config)) {
    std::ofstream(config) << "[ca]\ndefault_ca = test\n[test]\ndatabase = " << database << "\ncrlnumber = " << number
                          << "\ndefault_md = sha256\ndefault_crl_days = 30\n";
    std::ofstream(database).flush();
    std::ofstream(number) << "01\n";
  }
  const std::string ca_args =
      " -config " + shell_quoted(config) + " -keyfile " + shell_quoted(key(c)) + " -cert " + shell_quoted(cert(c));
  // Must run before -gencrl, which builds the list from the database this updates.
  run("openssl ca" + ca_args + " -revoke " + shell_quoted(cert(name)));
  // The counter is shared by all CAs and never reused, so earlier lists stay intact:
  // "ca-crl-1.pem", then "other-ca-crl-2.pem".
  std::string crl = dir_ / (c + "-crl-" + std::to_string(++crls_) + ".pem");
  run("openssl ca" + ca_args + " -gencrl -out " + shell_quoted(crl));
  return crl;
}

}  // namespace test_support
