// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reading the files a TLS channel names (CA, certificate, key, CRL): they come from clients, so
// one may name a FIFO, a device or a file of /proc, whose open or read would block the caller
// (the control thread) until someone writes to it. Only a regular file on a stored file system is
// read, opened without blocking, and no more than a credential's size.
#include <cstddef>
#include <string>

namespace dnp3::tls {

inline constexpr size_t MAX_CREDENTIAL_BYTES = 1024 * 1024;

// The whole file, or why it is refused ("not a regular file (a FIFO)", "larger than 1048576
// bytes", the system's error text).
struct CredentialRead {
  bool ok = false;
  std::string text;  // the contents, or the reason
};
CredentialRead read_credential_file(const std::string& path);

}  // namespace dnp3::tls
