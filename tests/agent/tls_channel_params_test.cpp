// SPDX-License-Identifier: Apache-2.0
// The "tls" channel object of "add": each bad member named with what it must be, defaults, the
// credentials folder, and the form "describe" and the state file show.
#include <gtest/gtest.h>

#include "agent/tls_channel_params.h"

namespace {

// Runs JSON channel objects through parse_tls_channel and looks at the result from three sides:
// the fault's text, the JSON that tls_channel_json gives back, and the tls settings themselves.
// The helpers below build a channel text, parse it and reduce the outcome to a string, so most
// tests are tables of input and expected text. This one throws when its argument is not valid
// JSON, so a slip in a test's own text cannot pass for a refused channel.
json::Value parsed(const std::string& text) { return std::get<json::Value>(json::parse(text)); }

std::string fault_of(const std::string& channel, std::string_view credentials_dir = "") {
  const auto result = parse_tls_channel(parsed(channel), credentials_dir);
  return result ? "(accepted)" : result.error().detail;
}

// Parses and then writes the channel back, so the result shows defaults that the input left out.
// The same credentials folder goes into both steps: the first turns names into paths, the second
// turns those paths back into names. A refusal comes back with "fault: " in front, which no
// expected JSON can equal.
std::string described(const std::string& channel, std::string_view credentials_dir = "") {
  const auto result = parse_tls_channel(parsed(channel), credentials_dir);
  if (!result) return "fault: " + result.error().detail;
  std::string out;
  json::write(json::Value(tls_channel_json(*result, credentials_dir)), out);
  return out;
}

const std::string FILES =
    R"("ca_file": "/etc/dnp3/ca.pem", "cert_file": "/etc/dnp3/m.pem", "key_file": "/etc/dnp3/m.key")";

// Starts from the three required file members, so that a case can vary one optional member and
// have it be the sole cause of a fault. An empty argument adds no comma, as a trailing one would
// not be valid JSON.
std::string with(const std::string& more) {
  return R"({"type": "tls", )" + FILES + (more.empty() ? "" : ", " + more) + "}";
}

}  // namespace

TEST(TlsChannelParams, EachBadMemberIsNamedWithWhatItMustBe) {
  const std::string file_rule = "a file path of 1 to 4096 bytes (or the name of one of the service's credentials)";
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "channel must be an object"},
      {R"({"type": "tls", "ca": "/x"})", "channel has an unknown member \"ca\""},
      {R"({"type": "TLS"})", "channel.type must be \"tls\""},
      {R"({"type": "tls"})", "channel.ca_file must be " + file_rule},
      {R"({"type": "tls", "ca_file": "/ca", "cert_file": "", "key_file": "/k"})",
       "channel.cert_file must be " + file_rule},
      {R"({"type": "tls", "ca_file": "/ca", "cert_file": "/c", "key_file": 5})",
       "channel.key_file must be " + file_rule},
      {R"({"type": "tls", "ca_file": "/ca", "cert_file": "/c", "key_file": "/k\u0000x"})",
       "channel.key_file must be " + file_rule},
      {R"({"type": "tls", "ca_file": "ca.pem", "cert_file": "/c", "key_file": "/k"})",
       "channel.ca_file must be an absolute path: \"ca.pem\" is a credential's name, and the service loads none"},
      {with(R"("crl_file": "")"), "channel.crl_file must be " + file_rule},
      {with(R"("server_name": "-bad-.example")"),
       "channel.server_name must be \"ipaddr\", a DNS name, an IP address or null"},
      {with(R"("server_name": "a b")"), "channel.server_name must be \"ipaddr\", a DNS name, an IP address or null"},
      {with(R"("server_name": 7)"), "channel.server_name must be \"ipaddr\", a DNS name, an IP address or null"},
      {with(R"("renegotiate_s": 0)"), "channel.renegotiate_s must be an integer from 1 to 86400"},
      {with(R"("renegotiate_s": 86401)"), "channel.renegotiate_s must be an integer from 1 to 86400"},
      {with(R"("renegotiate_s": "60")"), "channel.renegotiate_s must be an integer from 1 to 86400"},
      {with(R"("shared": 1)"), "channel.shared must be true or false"},
      {with(""), "(accepted)"},
  };
  for (const auto& [channel, fault] : cases) EXPECT_EQ(fault_of(channel), fault) << channel;
  // A path longer than any the system takes.
  EXPECT_EQ(fault_of(with("").replace(with("").find("/etc/dnp3/ca.pem"), 16, "/" + std::string(4096, 'a'))),
            "channel.ca_file must be " + file_rule);
}

TEST(TlsChannelParams, DefaultsAndEveryFormOfServerNameAsDescribed) {
  const std::string files =
      R"("ca_file":"/etc/dnp3/ca.pem","cert_file":"/etc/dnp3/m.pem","key_file":"/etc/dnp3/m.key")";
  const std::pair<std::string, std::string> cases[] = {
      {with(""),
       R"({"type":"tls",)" + files + R"(,"server_name":"ipaddr","crl_file":null,"renegotiate_s":3600,"shared":false})"},
      {with(R"("server_name": "ipaddr", "crl_file": null)"),
       R"({"type":"tls",)" + files + R"(,"server_name":"ipaddr","crl_file":null,"renegotiate_s":3600,"shared":false})"},
      {with(R"("server_name": null, "renegotiate_s": 60, "shared": true)"),
       R"({"type":"tls",)" + files + R"(,"server_name":null,"crl_file":null,"renegotiate_s":60,"shared":true})"},
      {with(R"("server_name": "rtu-7.grid.example", "crl_file": "/etc/dnp3/ca.crl")"),
       R"({"type":"tls",)" + files +
           R"(,"server_name":"rtu-7.grid.example","crl_file":"/etc/dnp3/ca.crl","renegotiate_s":3600,"shared":false})"},
      {with(R"("server_name": "fd00::7")"),
       R"({"type":"tls",)" + files +
           R"(,"server_name":"fd00::7","crl_file":null,"renegotiate_s":3600,"shared":false})"},
  };
  // The expected text is parsed and written again, so that its spacing need not match what
  // json::write produces.
  for (const auto& [channel, shown] : cases) EXPECT_EQ(described(channel), json::write(parsed(shown))) << channel;
}

TEST(TlsChannelParams, ServerNameReachesTheStackAsItsThreeStates) {
  // The result is dereferenced without a check, so this suits accepted channels only.
  auto name_of = [](const std::string& more) { return parse_tls_channel(parsed(with(more)), "")->tls.serverName; };
  EXPECT_EQ(name_of(""), std::nullopt);  // the outstation's ipaddr
  // Sending "ipaddr" is the same as leaving the member out, whereas null is a state of its own;
  // folding null into nullopt would lose that difference.
  EXPECT_EQ(name_of(R"("server_name": "ipaddr")"), std::nullopt);
  EXPECT_EQ(name_of(R"("server_name": null)"), std::string());  // no check
  EXPECT_EQ(name_of(R"("server_name": "10.1.2.3")"), std::string("10.1.2.3"));
}

TEST(TlsChannelParams, CredentialNamesAreLookedForInTheCredentialsFolder) {
  const auto channel = R"({"type": "tls", "ca_file": "ca.pem", "cert_file": "master.pem", "key_file": "master.key"})";
  const auto result = parse_tls_channel(parsed(channel), "/run/credentials/dnp3-agent.service");
  // Stops here on a refusal, since the lines below read through the result. The error is evaluated
  // only when the check fails.
  ASSERT_TRUE(result) << result.error().detail;
  const auto& tls = result->tls;
  // A bare name is joined to the folder with a slash: "ca.pem" becomes the folder's path followed
  // by "/ca.pem".
  EXPECT_EQ(tls.caFile, "/run/credentials/dnp3-agent.service/ca.pem");
  EXPECT_EQ(tls.keyFile, "/run/credentials/dnp3-agent.service/master.key");
  // Shown, and so kept in the state file, by the names sent; a path elsewhere stays a path.
  const auto mixed =
      R"({"type": "tls", "ca_file": "ca.pem", "cert_file": "/run/credentials/dnp3-agent.service.d/m.pem",)"
      R"( "key_file": "master.key", "crl_file": "/run/credentials/dnp3-agent.service/sub/ca.crl"})";
  // Two paths here begin with the folder's text yet must stay whole. "dnp3-agent.service.d/m.pem"
  // is in a sibling folder, so comparing the prefix without the slash after it would cut it
  // wrongly. "sub/ca.crl" is inside the folder but contains a slash, so as a name it would be
  // refused when the state file is read back.
  EXPECT_EQ(
      described(mixed, "/run/credentials/dnp3-agent.service"),
      json::write(parsed(R"({"type": "tls", "ca_file": "ca.pem", )"
                         R"("cert_file": "/run/credentials/dnp3-agent.service.d/m.pem", "key_file": "master.key", )"
                         R"("server_name": "ipaddr", "crl_file": "/run/credentials/dnp3-agent.service/sub/ca.crl", )"
                         R"("renegotiate_s": 3600, "shared": false})")));
  // Even with a credentials folder given, a name may not contain a slash, so "../ca.pem" cannot
  // lead out of that folder. The message differs from the one for a service without credentials.
  EXPECT_EQ(fault_of(R"({"type": "tls", "ca_file": "../ca.pem", "cert_file": "/c", "key_file": "/k"})", "/run/c"),
            "channel.ca_file must be an absolute path or a credential's name (no \"/\")");
}
