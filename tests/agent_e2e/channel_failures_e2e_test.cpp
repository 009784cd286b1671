// SPDX-License-Identifier: Apache-2.0
// Why an outstation's channel fails, as "health", "describe" and /metrics tell it: TLS handshakes
// that fail in each of their kinds, with certificates made by openssl for the run, and a refused
// connection, against the agent binary and three simulators as TLS outstations.
#include <httplib.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "agent_with_sim.h"
#include "temp_file.h"
#include "test_pki.h"

namespace {

using namespace agent_e2e;

// One agent and three simulators serve the whole suite, so they are static. Outstations 3, 4 and 5
// share the simulator with the good certificate and fail through their own channel settings; 1 and
// 2 fail through the certificate they meet, and 6 through a port taken from free_port with no
// simulator started on it.
class ChannelFailures : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    pki = std::make_unique<test_support::TestPki>();
    pki->make_cert("master", "ca", "");
    pki->make_cert("stranger", "other-ca", "");  // a master the outstations do not know
    pki->make_cert("outstation", "ca", "IP:127.0.0.1");
    // The -1 makes a certificate whose validity is already over.
    pki->make_cert("old", "ca", "IP:127.0.0.1", -1);
    pki->make_cert("foreign", "other-ca", "IP:127.0.0.1");
    good = tls_sim("outstation");
    expired = tls_sim("old");
    foreign = tls_sim("foreign");
    // The list is handed to outstation 4 alone. Outstations 3 and 5 meet the same revoked
    // certificate but have no list to find it in, so they fail for their own reasons.
    const std::string crl = pki->revoke("outstation", "ca");
    dir = std::make_unique<test_support::TempDir>("channel_failures");
    const std::string state = *dir / "registry.json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the agent starts and reads it.
    std::ofstream(state) << R"({"next_oid": 7, "outstations": [)"
                         << "\n  " << entry(1, expired->port(0), channel()) << ",\n  "
                         << entry(2, foreign->port(0), channel()) << ",\n  "
                         << entry(3, good->port(0), channel("master", "elsewhere.test")) << ",\n  "
                         << entry(4, good->port(0), channel("master", "ipaddr", crl)) << ",\n  "
                         << entry(5, good->port(0), channel("stranger")) << ",\n  "
                         << R"({"oid": 6, "ipaddr": "127.0.0.1", "ipport": )" << test_support::free_port()
                         << R"(, "outstation_addr": 10, "master_addr": 1})"
                         << "\n]}\n";
    // Port 0 lets the system choose, and the port is then read from the line the agent prints.
    start_agent({"-state", state, "-http", "127.0.0.1:0"});
    const std::string marker = "http listening on 127.0.0.1 port ";
    const auto line = agent->wait_line([&](const std::string& l) { return l.starts_with(marker); }, 10s);
    ASSERT_TRUE(line.has_value());
    http_port = static_cast<uint16_t>(std::stoi(agent->line(*line).substr(marker.size())));
  }
  // The processes end before the directory and the certificates they were given are removed.
  static void TearDownTestSuite() {
    stop();
    good.reset();
    expired.reset();
    foreign.reset();
    dir.reset();
    pki.reset();
  }

  static std::unique_ptr<sim_harness::SimProcess> tls_sim(const std::string& cert) {
    // The simulators trust "ca" alone, which is why a master with the stranger certificate is
    // turned away.
    auto made = std::make_unique<sim_harness::SimProcess>(std::vector<std::string>{
        "--tls-cert", pki->cert(cert), "--tls-key", pki->key(cert), "--tls-ca", pki->cert("ca")});
    // Not an assertion, because those cannot be used in a function that returns a value.
    EXPECT_TRUE(made->wait_for("^ready ", 10s)) << made->transcript();
    return made;
  }
  static std::string channel(const std::string& cert = "master", const std::string& server_name = "ipaddr",
                             const std::string& crl = "") {
    // Without a list, crl_file is the bare word null; a path gets quotes.
    return R"({"type": "tls", "ca_file": ")" + pki->cert("ca") + R"(", "cert_file": ")" + pki->cert(cert) +
           R"(", "key_file": ")" + pki->key(cert) + R"(", "server_name": ")" + server_name + R"(", "crl_file": )" +
           (crl.empty() ? "null" : "\"" + crl + "\"") + R"(, "renegotiate_s": 3600, "shared": false})";
  }
  static std::string entry(int oid, uint16_t port, const std::string& channel) {
    return R"({"oid": )" + std::to_string(oid) + R"(, "ipaddr": "127.0.0.1", "ipport": )" + std::to_string(port) +
           R"(, "outstation_addr": 10, "master_addr": 1, "channel": )" + channel + "}";
  }

  // The "kind" of the last channel failure in `oid`'s health entry, asked until it is `kind`
  // (bounded); the last one seen.
  static std::string failure_until(int oid, const std::string& kind) {
    // The closing quote belongs to the search: without it "refused" would also be found in
    // "refused by the outstation".
    const std::string want = R"("last_channel_error": {"kind": ")" + kind + "\"";
    const auto end = std::chrono::steady_clock::now() + 15s;
    std::string h = ask(R"({"op": "health", "oid": )" + std::to_string(oid) + "}");
    while (h.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
      h = ask(R"({"op": "health", "oid": )" + std::to_string(oid) + "}");
    }
    // Returned whether or not the kind came in time, so the caller has to check it again and can
    // print what was there.
    return h;
  }

  static std::string metrics() {
    httplib::Client c("127.0.0.1", http_port);
    const auto res = c.Get("/metrics");
    // A failed request gives an empty text, in which the later searches find nothing.
    return res && res->status == 200 ? res->body : "";
  }

  static inline std::unique_ptr<test_support::TestPki> pki;
  static inline std::unique_ptr<test_support::TempDir> dir;
  static inline std::unique_ptr<sim_harness::SimProcess> good, expired, foreign;
  static inline uint16_t http_port = 0;
};

TEST_F(ChannelFailures, EachKindInHealthDescribeAndMetrics) {
  struct Case {
    int oid;
    const char* kind;
  };
  const Case cases[] = {
      {1, "expired"},
      {2, "unknown CA"},
      {3, "name mismatch"},
      {4, "revoked"},
      // TLS 1.3: the outstation refuses the master's certificate after the handshake, by an alert.
      {5, "refused by the outstation"},
      {6, "refused"},
  };
  for (const Case& c : cases) {
    const std::string want = std::string(R"("last_channel_error": {"kind": ")") + c.kind + "\"";
    const std::string health = failure_until(c.oid, c.kind);
    EXPECT_NE(health.find(want), std::string::npos) << c.oid << ": " << health;
    EXPECT_NE(health.find(R"("online": false)"), std::string::npos) << health;
    // Asked once, without waiting, since health has already shown the failure by now.
    const std::string described = ask(R"({"op": "describe", "oid": )" + std::to_string(c.oid) + "}");
    EXPECT_NE(described.find(want), std::string::npos) << described;
  }

  // Counted by reason, each outstation under its own labels.
  const std::string text = metrics();
  for (const Case& c : cases) {
    const std::string head = "dnp3_agent_outstation_connect_failures_total{oid=\"" + std::to_string(c.oid) + "\",";
    // The quote and brace after the kind make it match whole, as the last label. The value of the
    // counter is not checked.
    const std::string reason = std::string(",reason=\"") + c.kind + "\"} ";
    bool found = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // Both parts must be on one line, or the reason could belong to another outstation.
      found = found || (line.starts_with(head) && line.find(reason) != std::string::npos);
    }
    EXPECT_TRUE(found) << c.oid << " " << c.kind << "\n" << text;
  }
  EXPECT_NE(text.find("# TYPE dnp3_agent_outstation_responding gauge"), std::string::npos);
}

}  // namespace
