// SPDX-License-Identifier: Apache-2.0
// "add", "status", "delete" and "scan" against the agent binary and the outstation simulator.
#include "agent_with_sim.h"

namespace {

using namespace agent_e2e;

// These tests drive a running agent with JSON requests and check both its replies and what the
// outstation simulator saw. The suite shares one agent and one simulator, so outstations and
// identifiers live on from test to test. The first test must run before the scan test, which uses
// the outstation 1 that it leaves behind. listed() builds the status entry expected for an
// outstation added with the default addresses.
class Registry : public AgentWithSim {
 protected:
  // Two ports, because the first test connects an outstation to each of them.
  static void SetUpTestSuite() { start({"--port-count", "2"}); }
  static void TearDownTestSuite() { stop(); }

  // Addresses 10 and 1 are fixed here, so this matches only outstations added with those values.
  static std::string listed(int oid, uint16_t port) {
    const std::string id = std::to_string(oid);
    return "\"" + id + "\": {\"oid\": " + id + R"(, "IP Address": "127.0.0.1", "Port": )" + std::to_string(port) +
           R"(, "Outstation Address": 10, "Master Address": 1})";
  }
};

TEST_F(Registry, IdentifiersStatusAndDelete) {
  const uint16_t port0 = sim->port(0);
  const uint16_t port1 = sim->port(1);
  EXPECT_EQ(ask(R"({"op": "status"})"), R"({"params": {"Outstations Connected": 0, "Outstations": {}}})");

  // Taken before the request goes out, so the span covers the whole exchange: the reply to an add
  // must take at least five seconds.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(ask(add_request(port0)), R"({"params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(port0) +
                                         R"(, "outstation_addr": 10, "master_addr": 1, "oid": 1}})");
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 5s);
  // The space after the number ends it, so station=1 could not match station=10.
  EXPECT_TRUE(sim->wait_for("^connected station=0 ")) << sim->transcript();

  EXPECT_EQ(ask(add_request(port1)), R"({"params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(port1) +
                                         R"(, "outstation_addr": 10, "master_addr": 1, "oid": 2}})");
  EXPECT_TRUE(sim->wait_for("^connected station=1 ")) << sim->transcript();
  // The reply carries no trace of the extra "rid" member.
  EXPECT_EQ(ask(R"({"op": "status", "rid": 17})"), R"({"params": {"Outstations Connected": 2, "Outstations": {)" +
                                                       listed(1, port0) + ", " + listed(2, port1) + "}}}");

  // The agent counts from 1 and the simulator from 0, so deleting oid 2 must drop station 1.
  EXPECT_EQ(ask(R"({"op": "delete", "oid": 2, "params": {}})"), R"({"params": {"result": "Outstation Deleted"}})");
  EXPECT_TRUE(agent->wait_line("Deleting"));
  EXPECT_TRUE(sim->wait_for("^disconnected station=1 ")) << sim->transcript();
  EXPECT_EQ(
      ask(R"({"op": "delete", "oid": 2, "params": {}})"),
      R"({"status": "ERROR", "message": "Delete Failed", "detail": "The specified outstation is not connected"})");

  // A build that fails replies at once with its reason and uses its identifier up.
  EXPECT_EQ(ask(add_request(port1, R"("ten")")), R"({"status": "ERROR", "message": "Add Failed", )"
                                                 R"("detail": "outstation_addr must be an integer from 0 to 65535"})");
  EXPECT_TRUE(agent->wait_line("Error: outstation_addr must be an integer from 0 to 65535"));

  // Nothing listens there: the add still succeeds, and the channel's state changes are logged.
  const uint16_t nobody = test_support::free_port();
  // The identifier is 4: the refused add took 3, and the deleted 2 is not handed out again.
  EXPECT_EQ(ask(add_request(nobody)), R"({"params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(nobody) +
                                          R"(, "outstation_addr": 10, "master_addr": 1, "oid": 4}})");
  EXPECT_TRUE(agent_wrote("\tagent\tDEBUG\tIn AppChannelListener.OnStateChange: state=OPENING"));
  // Outstation 4 has no peer but is still counted, so the number follows the registered entries,
  // not live links.
  EXPECT_EQ(ask(R"({"op": "status"})"), R"({"params": {"Outstations Connected": 2, "Outstations": {)" +
                                            listed(1, port0) + ", " + listed(4, nobody) + "}}}");
}

TEST_F(Registry, ScansReachTheOutstation) {
  // Fails early with a clear reason when this test runs alone. Only the start of the entry is
  // matched, so the port does not matter.
  ASSERT_NE(ask(R"({"op": "status"})").find(R"("1": {"oid": 1)"), std::string::npos) << "outstation 1 is needed";
  struct Case {
    const char* type;
    const char* request;  // what the simulator receives
  };
  // The request column is a regular expression, and its final $ rules out further headers. For
  // scan_slow it wants exactly four class headers in whatever order: three followed by a comma,
  // then one without.
  const Case cases[] = {
      {"scan_fast", "func=READ headers=g60v2/0x06$"},
      {"scan_slow", "func=READ headers=(g60v[1-4]/0x06,){3}g60v[1-4]/0x06$"},
      {"scan_all", "func=READ headers=g2v1/0x06$"},
  };
  for (const Case& c : cases) {
    const std::string params = std::string(R"({"scan_type": ")") + c.type + "\"}";
    EXPECT_EQ(ask(R"({"op": "scan", "oid": 1, "params": )" + params + "}"), "{\"params\": " + params + "}");
    EXPECT_TRUE(sim->wait_for(std::string("^request station=0 .*") + c.request)) << c.type << "\n" << sim->transcript();
  }
  // An unknown scan type is echoed like a known one, not refused.
  EXPECT_EQ(ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_none"}})"),
            R"({"params": {"scan_type": "scan_none"}})");
  // The identifier must be a JSON number: the string "1" does not find outstation 1, though it is
  // registered.
  EXPECT_EQ(ask(R"({"op": "scan", "oid": "1", "params": {"scan_type": "scan_fast"}})"),
            R"({"status": "ERROR", "message": "Scan Failed", "detail": "The specified outstation is not connected"})");
}

}  // namespace
