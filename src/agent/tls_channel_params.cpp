// SPDX-License-Identifier: Apache-2.0
#include "agent/tls_channel_params.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "agent/request_members.h"

namespace {

using Fault = Result<void, ChannelFault>;

// Longest DNS name (RFC 1035) and label.
constexpr size_t MAX_DNS_NAME = 253;
constexpr size_t MAX_DNS_LABEL = 63;

// Every member parse_tls_channel reads has to be listed here: a name left out is refused as
// unknown before its value is looked at.
constexpr std::array<std::string_view, 8> MEMBERS = {"type",     "ca_file",     "cert_file",     "key_file",
                                                     "crl_file", "server_name", "renegotiate_s", "shared"};

// Converts to either result type used here, so the member checks and parse_tls_channel can both
// return it directly. must("type", "\"tls\"") reads: channel.type must be "tls".
tl::unexpected<ChannelFault> must(std::string_view name, std::string_view what) {
  return failure(ChannelFault{"channel." + std::string(name) + " must be " + std::string(what)});
}

bool is_ip_address(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  // inet_pton returns 1 only for a complete address in its family, 0 for other text and -1 for an
  // unsupported family, hence the comparison with 1 rather than a plain truth test.
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// Letters, digits and hyphens in dot-separated labels of 1 to 63, no label starting or ending with
// a hyphen: what a certificate's DNS name can match.
bool is_dns_name(std::string_view text) {
  if (text.empty() || text.size() > MAX_DNS_NAME) return false;
  size_t start = 0;
  // The bound is inclusive so that a trailing dot is seen: "host." has 5 characters, start reaches
  // 5 after the first label, and the empty label found there refuses the name.
  while (start <= text.size()) {
    // The last label has no dot after it; find then gives npos, and min turns that into the end of
    // the text.
    const size_t end = std::min(text.find('.', start), text.size());
    const auto label = text.substr(start, end - start);
    const bool ok = !label.empty() && label.size() <= MAX_DNS_LABEL && label.front() != '-' && label.back() != '-' &&
                    std::all_of(label.begin(), label.end(), [](char c) {
                      // Explicit ranges keep the test independent of the locale. Underscores and
                      // the "*" of a wildcard are refused.
                      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
                    });
    if (!ok) return false;
    start = end + 1;
  }
  return true;
}

// A path as sent, or a credential's name joined to the credentials folder.
Fault file(const json::Value& v, std::string_view name, std::string_view credentials_dir, std::string& field) {
  const auto what = "a file path of 1 to 4096 bytes (or the name of one of the service's credentials)";
  if (!v.is_string()) return must(name, what);
  const std::string& text = v.as_string();
  // A NUL byte is refused because a C file call would end the path there and open another file
  // than the one named.
  if (text.empty() || text.size() > MAX_TLS_PATH_LENGTH || text.find('\0') != std::string::npos) {
    return must(name, what);
  }
  // An absolute path is kept exactly as sent, whether or not a credentials folder is set.
  if (text.front() == '/') {
    field = text;
    return {};
  }
  if (credentials_dir.empty()) {
    return must(name, "an absolute path: \"" + text + "\" is a credential's name, and the service loads none");
  }
  // With no slash and neither dot name, the joined path stays directly inside the folder;
  // "../key.pem" or ".." would lead out of it.
  if (text.find('/') != std::string::npos || text == "." || text == "..") {
    return must(name, "an absolute path or a credential's name (no \"/\")");
  }
  // "/run/creds" and "ca" become "/run/creds/ca", the form tls_channel_json recognises and
  // shortens back to "ca".
  field = std::string(credentials_dir) + "/" + text;
  return {};
}

Fault server_name(const json::Value& v, std::optional<std::string>& field) {
  if (v.is_null()) {
    field = "";
    return {};
  }
  // Empty text fails both tests, so null is the one way to ask for no name check. The word
  // "ipaddr" passes as a DNS name and is told apart below.
  if (!v.is_string() || !(is_ip_address(v.as_string()) || is_dns_name(v.as_string()))) {
    return must("server_name", "\"ipaddr\", a DNS name, an IP address or null");
  }
  // The comparison is exact: "IPADDR" would be kept as an ordinary name.
  if (v.as_string() == "ipaddr") {
    field.reset();
  } else {
    field = v.as_string();
  }
  return {};
}

}  // namespace

// Stops at the first fault, in the order unknown member, type, files, server name, interval,
// shared. The settings are built in a local, so a fault hands back nothing half filled.
Result<TlsChannelParams, ChannelFault> parse_tls_channel(const json::Value& channel, std::string_view credentials_dir) {
  if (!channel.is_object()) return failure(ChannelFault{"channel must be an object"});
  for (const auto& m : channel.as_object()) {
    // Refusing unknown names makes a misspelt optional member, say "crlfile", an error instead of
    // a setting silently left at its default.
    if (std::find(MEMBERS.begin(), MEMBERS.end(), m.name) == MEMBERS.end()) {
      std::string named;
      json::write_string(m.name, named);
      return failure(ChannelFault{"channel has an unknown member " + named});
    }
  }
  const auto& type = member(channel, "type");
  if (!type.is_string() || type.as_string() != "tls") return must("type", "\"tls\"");

  TlsChannelParams p;
  p.tls.renegotiate = dnp3::TimeDuration::Seconds(DEFAULT_RENEGOTIATE_S);
  for (const auto& [name, field] : {std::pair<std::string_view, std::string*>{"ca_file", &p.tls.caFile},
                                    {"cert_file", &p.tls.certFile},
                                    {"key_file", &p.tls.keyFile}}) {
    // `field` points into `p`, so a successful check stores the path straight into the TLS
    // settings.
    if (auto done = file(member(channel, name), name, credentials_dir, *field); !done)
      return failure(std::move(done.error()));
  }
  // A null here means no revocation list and leaves crlFile untouched; tls_channel_json shows an
  // empty crlFile as null again.
  if (const auto& crl = member(channel, "crl_file"); !crl.is_null()) {
    if (auto done = file(crl, "crl_file", credentials_dir, p.tls.crlFile); !done)
      return failure(std::move(done.error()));
  }
  // find tells an absent member from a null one: absent leaves the serverName that TLSConfig
  // starts with, null switches the name check off.
  if (const auto* name = channel.find("server_name")) {
    if (auto done = server_name(*name, p.tls.serverName); !done) return failure(std::move(done.error()));
  }
  if (const auto* renegotiate = channel.find("renegotiate_s")) {
    const auto s = renegotiate->get_int();
    // The upper bound in the message is written out by hand and has to change together with
    // MAX_RENEGOTIATE_S.
    if (!s || *s < 1 || *s > MAX_RENEGOTIATE_S) return must("renegotiate_s", "an integer from 1 to 86400");
    p.tls.renegotiate = dnp3::TimeDuration::Seconds(*s);
  }
  if (const auto* shared = channel.find("shared")) {
    if (!shared->is_bool()) return must("shared", "true or false");
    p.shared = shared->as_bool();
  }
  return p;
}

json::Object tls_channel_json(const TlsChannelParams& p, std::string_view credentials_dir) {
  const auto shown = [&](const std::string& path) {
    // With the folder "/run/creds", "/run/creds/ca" is shown as "ca", while "/run/creds2/ca" and
    // "/run/creds/a/b" stay whole. The length test comes first, so the index after the folder's
    // name is within the path.
    const bool credential = !credentials_dir.empty() && path.size() > credentials_dir.size() + 1 &&
                            path.starts_with(credentials_dir) && path[credentials_dir.size()] == '/' &&
                            path.find('/', credentials_dir.size() + 1) == std::string::npos;
    return credential ? path.substr(credentials_dir.size() + 1) : path;
  };
  // Reverses server_name(): nullopt is shown as "ipaddr", empty as null, and other names as
  // themselves.
  const auto& name = p.tls.serverName;
  return {{"type", "tls"},
          {"ca_file", shown(p.tls.caFile)},
          {"cert_file", shown(p.tls.certFile)},
          {"key_file", shown(p.tls.keyFile)},
          {"server_name", !name           ? json::Value("ipaddr")
                          : name->empty() ? json::Value()
                                          : json::Value(*name)},
          {"crl_file", p.tls.crlFile.empty() ? json::Value() : json::Value(shown(p.tls.crlFile))},
          {"renegotiate_s", p.tls.renegotiate.GetMilliseconds() / 1000},
          {"shared", p.shared}};
}

std::string service_credentials_dir() {
  const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
  // A std::string must not be built from a null pointer, so an unset variable becomes empty text,
  // which parse_tls_channel takes as no credentials.
  return dir ? dir : "";
}
