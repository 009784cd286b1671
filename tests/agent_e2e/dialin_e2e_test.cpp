// SPDX-License-Identifier: Apache-2.0
// Outstations that dial in to the agent binary's -listen, played by simulators started with
// --dial: two on one listener (one over TLS, its certificate carrying its peer_name), one silent
// until the agent's probe, an unknown one and one from outside its networks closed and counted, a
// call that replaces a dead connection, "add" refusals, the state file's round trip, and delete
// closing the connection.
#include <filesystem>
#include <fstream>

#include "agent_with_sim.h"
#include "server/json.h"
#include "temp_file.h"
#include "test_pki.h"

namespace {

using namespace agent_e2e;
using test_support::slurp;

// Plays outstations that call the agent, and follows them through the agent's JSON replies, its
// log and the simulators' transcripts. The suite makes certificates, picks one listening address
// and starts the agent on it with a state file; a test then adds an outstation, starts a simulator
// that dials in, and polls "health" until it is online. Agent, simulators and oids are shared, so
// the tests depend on their order: the restart test counts what earlier ones added, and the delete
// test relies on the first simulator dialled being outstation 10.
class DialIn : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    pki = std::make_unique<test_support::TestPki>();
    pki->make_cert("master", "ca", "DNS:master.test");
    // The name in this certificate is the one later given as peer_name for outstation 30; the
    // agent's own certificate is the "master" one.
    pki->make_cert("rtu30", "ca", "DNS:rtu-30.test");
    dir = std::make_unique<test_support::TempDir>("agent_dialin");
    state = *dir / "registry.json";
    // Chosen once and kept, so that the restarted agent listens where the simulators go on calling
    // and where the saved channels say.
    listen = "127.0.0.1:" + std::to_string(test_support::free_port());
    start_agent({"-listen", listen, "-listen-timeout", "3", "-state", state});
    ASSERT_TRUE(agent_wrote("Listening for outstations that dial in on " + listen));
  }
  static void TearDownTestSuite() {
    // The callers are ended before the agent, and the files both sides were given are removed
    // last.
    sims.clear();
    stop();
    dir.reset();
    pki.reset();
  }

  // Returns the whole reply, so a test can look for an error in it or pass it to added(). The
  // extra members are pasted in after "listen" inside the channel object, so they must start with
  // a comma.
  static std::string add(int outstation, const std::string& channel_members = "") {
    return ask(R"({"op": "add", "params": {"outstation_addr": )" + std::to_string(outstation) +
               R"(, "master_addr": 1, "channel": {"type": "dialin", "listen": ")" + listen + "\"" + channel_members +
               "}}}");
  }
  // The oid "add" gave the outstation (its reply echoes the params with it); -1 when refused.
  static int added(const std::string& reply) {
    // An error reply has no params, which leaves nothing to find and gives -1; callers check for
    // an oid above 0.
    const json::Value p = params(reply);
    const json::Value* oid = p.find("oid");
    return oid && oid->get_int() ? static_cast<int>(*oid->get_int()) : -1;
  }
  // The agent's side of TLS: the authority it checks the caller against, its own certificate and
  // key, and the name the caller's certificate must carry.
  static std::string tls_members(const std::string& peer_name) {
    return R"(, "tls": {"ca_file": ")" + pki->cert("ca") + R"(", "cert_file": ")" + pki->cert("master") +
           R"(", "key_file": ")" + pki->key("master") + R"(", "peer_name": ")" + peer_name + "\"}";
  }
  static sim_harness::SimProcess& dial(int outstation, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--dial", listen, "--local-address", std::to_string(outstation)};
    args.insert(args.end(), more.begin(), more.end());
    // Held by pointer, so the reference handed back stays valid when a later call makes the vector
    // grow. The simulators run until the suite ends, which lets them call again after the agent
    // restarts.
    sims.push_back(std::make_unique<sim_harness::SimProcess>(std::move(args)));
    return *sims.back();
  }
  static json::Value params(const std::string& reply) {
    auto parsed = json::parse(reply);
    if (!std::holds_alternative<json::Value>(parsed)) return {};
    const json::Value* p = std::get<json::Value>(parsed).find("params");
    // Returns a copy, because the parsed reply is local. Text that doesn't parse or has no params
    // gives an empty value, which callers treat as "not there yet".
    return p ? *p : json::Value();
  }
  static bool online(int oid, std::chrono::milliseconds timeout = 15s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      const json::Value p = params(ask(R"({"op": "health", "oid": )" + std::to_string(oid) + "}"));
      // Walks Outstations, then the oid as a text key, then "online"; a missing step leaves a null
      // pointer and counts as not online, so the loop asks again.
      const json::Value* o = p.find("Outstations");
      o = o ? o->find(std::to_string(oid)) : nullptr;
      o = o ? o->find("online") : nullptr;
      if (o && o->is_bool() && o->as_bool()) return true;
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  // The "Dial-in" count `name` of "health" once it reaches `at_least` (bounded); the last seen.
  static int64_t dialin_count(const char* name, int64_t at_least, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int64_t n = -1;
    do {
      const json::Value p = params(ask(R"({"op": "health"})"));
      const json::Value* c = p.find("Dial-in");
      c = c ? c->find(name) : nullptr;
      n = c && c->get_int() ? *c->get_int() : -1;
      // With at_least 0 this returns the first count it can read, which serves as a baseline; a
      // missing count is -1 and keeps the loop going. On timeout the last value is returned, so
      // the caller's own comparison fails and shows it.
      if (n >= at_least) return n;
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < end);
    return n;
  }

  static inline std::unique_ptr<test_support::TestPki> pki;
  static inline std::unique_ptr<test_support::TempDir> dir;
  static inline std::string state;
  static inline std::string listen;
  static inline std::vector<std::unique_ptr<sim_harness::SimProcess>> sims;
  static inline int ten = -1;  // the oids of outstations 10 and 30
  // Set by the test that adds the two outstations and still used after the restart, so the later
  // tests need that one to have run.
  static inline int thirty = -1;
};

TEST_F(DialIn, AddIsRefusedForAListenNotOpenedAndWithIpaddr) {
  // Port 1 is not the address given to -listen. The adds of this test are all refused, so
  // outstation 9 never enters the state file or the count checked after the restart.
  const std::string other = R"({"op": "add", "params": {"outstation_addr": 9, "master_addr": 1, )"
                            R"("channel": {"type": "dialin", "listen": "127.0.0.1:1"}}})";
  EXPECT_NE(ask(other).find("channel.listen 127.0.0.1:1 is not an address the agent listens on (-listen)"),
            std::string::npos);
  const std::string with_ip = R"({"op": "add", "params": {"ipaddr": "10.0.0.1", "ipport": 20000, )"
                              R"("outstation_addr": 9, "master_addr": 1, "channel": {"type": "dialin", "listen": ")" +
                              listen + "\"}}}";
  EXPECT_NE(ask(with_ip).find("ipaddr and ipport do not go with an outstation that dials in"), std::string::npos);
  EXPECT_NE(add(9, R"(, "tls": {"ca_file": "/x"})").find("channel.tls.peer_name must be"), std::string::npos);
  // A prefix of 33 is longer than the 32 bits of an IPv4 address.
  EXPECT_NE(add(9, R"(, "from": ["10.0.0.0/33"])").find("channel.from must be"), std::string::npos);
}

TEST_F(DialIn, TwoOutstationsOnOneListenerOneOverTlsArePolledAndStatusShowsTheListener) {
  // Both are added before their simulators dial, since a call from an address the agent doesn't
  // know is closed.
  ten = added(add(10));
  thirty = added(add(30, tls_members("rtu-30.test")));
  ASSERT_GT(ten, 0);
  ASSERT_GT(thirty, 0);
  dial(10);
  dial(30, {"--tls-cert", pki->cert("rtu30"), "--tls-key", pki->key("rtu30"), "--tls-ca", pki->cert("ca")});
  EXPECT_TRUE(online(ten));
  EXPECT_TRUE(online(thirty));
  const std::string status = ask(R"({"op": "status"})");
  const auto port = listen.substr(listen.find(':') + 1);
  EXPECT_NE(status.find(R"("IP Address": "127.0.0.1", "Port": )" + port + R"(, "Outstation Address": 30)"),
            std::string::npos)
      << status;
  // At least 2 rather than exactly 2, because a simulator that calls again is counted again.
  EXPECT_GE(dialin_count("Accepted", 2), 2);
}

TEST_F(DialIn, ASilentOutstationIsFoundByTheProbe) {
  const int oid = added(add(12));
  ASSERT_GT(oid, 0);
  auto& silent = dial(12, {"--silent-start"});
  // The simulator says nothing first, so the agent has no source address to match the call by. It
  // must ask for the link status, and the answer identifies outstation 12.
  ASSERT_TRUE(silent.wait_for("^link station=0 func=REQUEST_LINK_STATUS", 10s)) << silent.transcript();
  EXPECT_TRUE(online(oid));
}

TEST_F(DialIn, AnUnknownAddressAndACallerOutsideItsNetworksAreClosedAndCounted) {
  ASSERT_GT(added(add(13, R"(, "from": ["10.0.0.0/8"])")), 0);
  // Baselines are read before the two calls, so the checks below measure the rise and not counts
  // left by earlier tests.
  const int64_t unmatched = dialin_count("Unmatched", 0);
  const int64_t refused = dialin_count("Refused", 0);
  auto& unknown = dial(99);
  auto& outside = dial(13);
  EXPECT_TRUE(unknown.wait_for("^disconnected station=0", 10s)) << unknown.transcript();
  EXPECT_TRUE(outside.wait_for("^disconnected station=0", 10s)) << outside.transcript();
  // Waits for one more than the baseline, then accepts a larger count, as a closed simulator may
  // have called again meanwhile.
  EXPECT_GT(dialin_count("Unmatched", unmatched + 1), unmatched);
  EXPECT_GT(dialin_count("Refused", refused + 1), refused);
  // The log names the addresses seen, source 99 to master 1, so an operator can tell which
  // outstation is not configured.
  EXPECT_TRUE(agent_wrote("(frames seen: 99->1)"));
}

TEST_F(DialIn, AReconnectReplacesTheDeadConnection) {
  const int oid = added(add(14));
  ASSERT_GT(oid, 0);
  auto& dropping = dial(14, {"--drop-after", "2"});
  ASSERT_TRUE(dropping.wait_for("^disconnected station=0 .*drop-after", 10s)) << dropping.transcript();
  // The new call takes over from the old connection the agent still holds for outstation 14,
  // instead of being turned away as a duplicate.
  EXPECT_TRUE(agent_wrote("Connection replaced by a newer one from 127.0.0.1", 5s));
  EXPECT_TRUE(online(oid));
}

TEST_F(DialIn, TheStateFileKeepsTheDialInChannelsAcrossARestart) {
  // Taken before the restart and compared whole afterwards; equal text means the oids were kept
  // too, so ten and thirty remain valid.
  const std::string before = ask(R"({"op": "status"})");
  const std::string saved = slurp(state);
  EXPECT_NE(saved.find(R"("channel": {"type": "dialin", "listen": ")" + listen + R"(", "from": ["10.0.0.0/8"]})"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find(R"("peer_name": "rtu-30.test")"), std::string::npos) << saved;
  // No entry may carry an ipaddr, since "add" refuses one together with a dial-in channel.
  EXPECT_EQ(saved.find("\"ipaddr\""), std::string::npos) << saved;
  start_agent({"-listen", listen, "-listen-timeout", "3", "-state", state});
  // The five are outstations 10, 30, 12, 13 and 14, added by the tests above; a new "add" in an
  // earlier test changes this number.
  ASSERT_TRUE(agent_wrote("Restored 5 outstations from " + state, 20s));
  EXPECT_EQ(ask(R"({"op": "status"})"), before);
  // Restoring must leave the file as it was, byte for byte.
  EXPECT_EQ(slurp(state), saved);
  // The simulators call again and are matched to the restored outstations.
  EXPECT_TRUE(online(ten, 20s));
  EXPECT_TRUE(online(thirty, 20s));
}

TEST_F(DialIn, DeleteWhileConnectedClosesTheConnection) {
  ASSERT_TRUE(online(ten));
  // The first simulator dialled in the suite is outstation 10's; dialling another one earlier
  // would make this the wrong process.
  auto& sim10 = *sims.front();
  const std::string reply = ask(R"({"op": "delete", "oid": )" + std::to_string(ten) + "}");
  ASSERT_EQ(reply.find("ERROR"), std::string::npos) << reply;
  // Read from the outstation's side: the simulator itself reports that the master closed the
  // connection, which the "delete" reply alone would not show.
  EXPECT_TRUE(sim10.wait_for("^disconnected station=0 .*closed by the master", 10s)) << sim10.transcript();
}

}  // namespace
