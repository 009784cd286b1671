// SPDX-License-Identifier: Apache-2.0
#include "agent/dialin_channel_member.h"

#include "agent/tls_channel_params.h"
#include "dnp3/dialin_listeners.h"

namespace {

// Gives plain text, which fits both callers: the optional fault of tls_member and the string
// alternative of parse_dialin_channel.
std::string must(std::string_view name, std::string_view what) {
  return "channel." + std::string(name) + " must be " + std::string(what);
}

// The TLS members of a TLS channel (its own reader checks them) and "peer_name", which every
// dial-in outstation over TLS must give: the CA alone would let any outstation it signed pose as
// this one.
std::optional<std::string> tls_member(const json::Value& value, std::string_view credentials_dir,
                                      dnp3::TLSConfig& out) {
  if (!value.is_object()) return must("tls", "an object");
  // A copy, because members are removed from it and added to it before it goes to the TLS channel
  // reader.
  json::Object tls = value.as_object();
  const json::Value* peer = tls.find("peer_name");
  if (!peer || !peer->is_string() || peer->as_string().empty() || peer->as_string().size() > 253)
    return must("tls.peer_name", "the DNS name or IP address the outstation's certificate carries");
  const std::string peer_name = peer->as_string();
  // Taken out because the TLS reader knows no such member; its value is kept in `peer_name` and
  // put back as the server name once the rest has passed.
  tls.erase("peer_name");
  // Refused under the names a plain TLS channel would use: a "server_name" would compete with
  // "peer_name", and "type" is appended just below.
  if (tls.contains("server_name") || tls.contains("shared") || tls.contains("type"))
    return std::string("channel.tls takes ca_file, cert_file, key_file, crl_file, renegotiate_s and peer_name");
  tls.append("type", "tls");
  auto parsed = parse_tls_channel(json::Value(std::move(tls)), credentials_dir);
  if (!parsed) return parsed.error().detail;
  out = parsed->tls;
  // The peer name travels in `serverName`; dialin_channel_json reads it from there to write
  // "peer_name" again.
  out.serverName = peer_name;
  return std::nullopt;
}

}  // namespace

// The string alternative of the result is the fault text. Members are taken in the order sent and
// the first bad one ends the reading, so a missing "listen" is reported only after all the members
// given have passed.
std::variant<ChannelChoice, std::string> parse_dialin_channel(const json::Object& channel,
                                                              std::string_view credentials_dir) {
  ChannelChoice choice;
  choice.sent = true;
  choice.kind = ChannelKind::DIALIN;
  for (const auto& m : channel) {
    if (m.name == "type") continue;
    if (m.name == "listen") {
      const auto parsed = m.value.is_string() ? parse_listen_address(m.value.as_string()) : std::nullopt;
      if (!parsed) return must("listen", "an ADDR:PORT the agent listens on (-listen)");
      // Stores the key built from the parsed address, not the text as it was sent, so what is
      // written back may be spelled differently.
      choice.listen = listen_key(parsed->first, parsed->second);
    } else if (m.name == "from") {
      if (!m.value.is_array() || m.value.as_array().size() > MAX_DIALIN_NETWORKS)
        return must("from", "a list of at most " + std::to_string(MAX_DIALIN_NETWORKS) + " networks (CIDR)");
      for (const auto& item : m.value.as_array()) {
        if (!item.is_string()) return must("from", "a list of networks (CIDR) as texts");
        choice.dialin.from.push_back(item.as_string());
      }
      // The networks are checked together once all are gathered; an empty problem text means that
      // they passed.
      if (auto problem = dnp3::NetworkProblem(choice.dialin.from); !problem.empty())
        return must("from", "a list of networks (CIDR): " + problem);
    } else if (m.name == "line") {
      if (!m.value.is_string() || m.value.as_string().empty() || m.value.as_string().size() > MAX_LINE_NAME)
        return must("line", "a name of 1 to " + std::to_string(MAX_LINE_NAME) + " characters");
      choice.dialin.line = m.value.as_string();
    } else if (m.name == "tls") {
      // Filled in a local first, so the choice has TLS settings only when the whole member was
      // accepted.
      dnp3::TLSConfig tls;
      if (auto fault = tls_member(m.value, credentials_dir, tls)) return *fault;
      choice.dialin.tls = tls;
    } else {
      std::string named;
      json::write_string(m.name, named);
      return "channel has an unknown member " + named + " for an outstation that dials in";
    }
  }
  if (choice.listen.empty()) return must("listen", "given for an outstation that dials in");
  return choice;
}

// Writes "from" even when the list is empty, but leaves out "line" and "tls" when they were not
// given, so the result can be read again by parse_dialin_channel.
json::Object dialin_channel_json(const ChannelChoice& choice, std::string_view credentials_dir) {
  json::Array from;
  for (const auto& network : choice.dialin.from) from.push_back(network);
  json::Object out{{"type", "dialin"}, {"listen", choice.listen}, {"from", std::move(from)}};
  if (!choice.dialin.line.empty()) out.append("line", choice.dialin.line);
  if (choice.dialin.tls) {
    // Works on a copy without the server name, since that field holds the peer name here. The
    // members that tls_member refuses are then erased, and "peer_name" is added from the untouched
    // original.
    dnp3::TLSConfig files = *choice.dialin.tls;
    files.serverName = std::nullopt;
    json::Object tls = tls_channel_json({files, false}, credentials_dir);
    tls.erase("type");
    tls.erase("server_name");
    tls.erase("shared");
    tls.append("peer_name", choice.dialin.tls->serverName.value_or(""));
    out.append("tls", std::move(tls));
  }
  return out;
}
