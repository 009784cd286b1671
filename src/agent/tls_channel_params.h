// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "tls" kind of "add"'s "channel": {"type": "tls", "ca_file", "cert_file", "key_file",
// "server_name", "crl_file", "renegotiate_s", "shared"}, read member by member into the stack's TLS
// settings before any channel exists. The files themselves are read when the channel is made (a
// missing file or a key open to group or others fails there).
#include <string>
#include <string_view>

#include "agent/result.h"
#include "dnp3stack/tls.h"
#include "server/json.h"

// Longest file path, in bytes.
inline constexpr size_t MAX_TLS_PATH_LENGTH = 4096;
// Session keys are renewed at least once a day and at most once a second.
inline constexpr int64_t MAX_RENEGOTIATE_S = 86400;
inline constexpr int64_t DEFAULT_RENEGOTIATE_S = 3600;

// A "channel" member that cannot be taken: the detail names it and what it must be.
struct ChannelFault {
  std::string detail;
};

struct TlsChannelParams {
  dnp3::TLSConfig tls;  // serverName nullopt: the outstation's "ipaddr"; empty: no name check
  bool shared = false;
};

// `channel` checked member by member; the fault names the member and what it must be
// ("channel.key_file must be ..."). A file named without a leading "/" is a credential of the
// service: it is looked for in `credentials_dir` ($CREDENTIALS_DIRECTORY of LoadCredential=), and
// is a fault when that is empty.
Result<TlsChannelParams, ChannelFault> parse_tls_channel(const json::Value& channel, std::string_view credentials_dir);

// Every member, defaults included, as "describe" and the state file show them: file paths, never a
// key's contents. A file in `credentials_dir` is shown by its credential's name, so that the state
// file names it as "add" did and a restart finds it wherever the service's credentials are then.
json::Object tls_channel_json(const TlsChannelParams& params, std::string_view credentials_dir);

// The folder LoadCredential= fills ($CREDENTIALS_DIRECTORY); empty outside such a service.
std::string service_credentials_dir();
