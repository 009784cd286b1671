// SPDX-License-Identifier: Apache-2.0
// The "channel" member of "add" against the agent binary: two outstations sharing one TCP
// connection (a terminal server in front of a multi-drop simulator) and one on a serial line (a
// socat pseudo-terminal bridged to the simulator), restored from the state file and added; bad
// members of every kind named.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent_with_sim.h"
#include "serial_bridge.h"
#include "temp_file.h"

namespace {

using test_support::slurp;

using namespace agent_e2e;

// Drives a running agent with JSON requests and checks its replies, its state file and the
// simulator's own log against each other. The suite starts one simulator with two ports, bridges
// the second to a serial device, writes a state file naming one shared TCP outstation and one
// serial outstation, then starts the agent on that file. The string helpers build both the input
// and the expected text, so replies and file are compared byte for byte. The tests share that
// agent and must run in order: the oids expected in the second test depend on the first having
// used up oid 3.
class Channels : public AgentWithSim {
 protected:
  // Stations 0 and 1 (addresses 10 and 11) on the first port, 2 and 3 on the second, which the
  // serial line leads to.
  static void SetUpTestSuite() {
    // Skipping here leaves the static pointers null, and resetting a null unique_ptr at teardown
    // does nothing.
    if (!test_support::SerialBridge::available()) GTEST_SKIP() << "socat is not installed";
    // The simulator comes first because the later steps need its port numbers: port(0) goes into
    // the state file and port(2) is where the serial bridge leads. Two ports with two addresses
    // make the four stations waited for below.
    sim = std::make_unique<sim_harness::SimProcess>(
        std::vector<std::string>{"--port-count", "2", "--outstations", "10,11"});
    ASSERT_TRUE(sim->wait_for("^ready stations=4")) << sim->transcript();
    dir = std::make_unique<test_support::TempDir>("agent_channels");
    device = *dir / "ttyLine";
    // The bridge is created before the agent starts, so the device named in the state file is
    // there when the serial entry is restored.
    bridge = std::make_unique<test_support::SerialBridge>(device, sim->port(2));
    state = *dir / "registry.json";
    // With next_oid at 3 and oids 1 and 2 taken by the entries, the first "add" of the suite is
    // given oid 3. The line breaks and commas follow the layout the agent itself writes, which the
    // first test compares in full.
    std::ofstream(state) << R"({"next_oid": 3, "outstations": [)"
                         << "\n  " << shared_entry(1, 10) << ",\n  " << serial_entry(2) << "\n]}\n";
    start_agent({"-state", state});
    ASSERT_TRUE(agent_wrote("Restored 2 outstations from " + state, 15s));
  }
  static void TearDownTestSuite() {
    // The agent goes before the things it uses: first the processes stop, then the serial line
    // goes, and last the directory that holds both the device and the state file.
    stop();
    bridge.reset();
    dir.reset();
  }

  // Used as input when the state file is written and again as the text expected back from it, so
  // member order and spacing matter. It reads sim->port(0), so the simulator must already be
  // running.
  static std::string shared_entry(int oid, int outstation_addr) {
    return R"({"oid": )" + std::to_string(oid) + R"(, "ipaddr": "127.0.0.1", "ipport": )" +
           std::to_string(sim->port(0)) + R"(, "outstation_addr": )" + std::to_string(outstation_addr) +
           R"(, "master_addr": 1, "channel": {"type": "tcp", "shared": true}})";
  }
  // Spells out the line settings in full, because the same text is looked for in the "describe"
  // reply and in the saved file, where the agent writes them out.
  static std::string serial_channel() {
    return R"({"type": "serial", "device": ")" + device +
           R"(", "baud": 9600, "data_bits": 8, "parity": "none", "stop_bits": 1, "flow": "none", "turnaround_ms": 0})";
  }
  // Has no ipaddr or ipport: the device takes their place, and giving them together with a serial
  // channel is refused. Address 10 is station 2 here, since the bridge leads to the second port.
  static std::string serial_entry(int oid) {
    return R"({"oid": )" + std::to_string(oid) + R"(, "outstation_addr": 10, "master_addr": 1, "channel": )" +
           serial_channel() + "}";
  }
  // The value sits where a "write" would carry one; the tests pass "0" and get the real reading
  // back, so it has no bearing on the reply.
  static std::string ai3(int oid, const std::string& value) {
    return R"({"op": "read", "oid": )" + std::to_string(oid) + R"(, "params": {"points": {"ai": {"3": )" + value +
           "}}}}";
  }
  static std::string ai3_reply(const std::string& value) {
    return R"({"params": {"ai": {"3": {"value": )" + value + R"(, "flags": 1, "present": true}}}})";
  }

  static inline std::unique_ptr<test_support::TempDir> dir;
  static inline std::unique_ptr<test_support::SerialBridge> bridge;
  static inline std::string device;
  static inline std::string state;
};

TEST_F(Channels, SharedTcpAndSerialFromAddToDelete) {
  // Outstation 11 joins the shared connection; one connection serves both.
  sim->send("@1 set ai 3 211.5");
  // Stations 0 and 2 answer 103.5 for this point without being set. Giving station 1 a different
  // value, 211.5, shows that a reply for oid 3 came from outstation 11 and not from its neighbour
  // on the same connection.
  ASSERT_TRUE(sim->wait_for("^ok set"));
  const std::string add = R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" +
                          std::to_string(sim->port(0)) +
                          R"(, "outstation_addr": 11, "master_addr": 1, "channel": {"type": "tcp", "shared": true}}})";
  // The reply echoes the params and puts the new oid after them, here 3 from the file's next_oid.
  EXPECT_EQ(ask(add, 15s), R"({"params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(sim->port(0)) +
                               R"(, "outstation_addr": 11, "master_addr": 1, "channel": {"type": "tcp", )"
                               R"("shared": true}, "oid": 3}})");
  // Asked repeatedly because the first poll may not have finished when the request arrives;
  // comparing the returned reply again makes a timeout show what was last received.
  EXPECT_EQ(ask_until(ai3(1, "0"), ai3_reply("103.5")), ai3_reply("103.5"));
  EXPECT_EQ(ask_until(ai3(3, "0"), ai3_reply("211.5")), ai3_reply("211.5"));
  EXPECT_EQ(ask_until(ai3(2, "0"), ai3_reply("103.5")), ai3_reply("103.5")) << "through the serial line";
  EXPECT_FALSE(sim->seen("^connected station=1 ")) << "outstation 11 is reached on station 0's connection";

  // "status" keeps its bytes for TCP; a serial outstation shows its device and baud.
  const std::string status = ask(R"({"op": "status"})");
  EXPECT_NE(status.find(R"("1": {"oid": 1, "IP Address": "127.0.0.1", "Port": )" + std::to_string(sim->port(0)) +
                        R"(, "Outstation Address": 10, "Master Address": 1})"),
            std::string::npos)
      << status;
  // The serial outstation reuses the TCP keys: the device path stands under "IP Address" and the
  // baud rate, 9600, under "Port".
  EXPECT_NE(status.find(R"("2": {"oid": 2, "IP Address": ")" + device +
                        R"(", "Port": 9600, "Outstation Address": 10, "Master Address": 1})"),
            std::string::npos)
      << status;
  const std::string described = ask(R"({"op": "describe", "oid": 2})");
  EXPECT_NE(described.find(R"("channel": )" + serial_channel() + R"(, "endpoint": ")" + device + "\""),
            std::string::npos)
      << described;
  EXPECT_NE(ask(R"({"op": "health", "oid": 2})").find(R"("2": {)"), std::string::npos);

  // A command over the serial line.
  EXPECT_EQ(ask(R"({"op": "write", "oid": 2, "params": {"points": {"bo": {"3": true}}}})", 15s),
            R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})");

  // The state file keeps the channel of each entry.
  EXPECT_EQ(slurp(state), R"({"next_oid": 4, "outstations": [)"
                          "\n  " +
                              shared_entry(1, 10) + ",\n  " + serial_entry(2) + ",\n  " + shared_entry(3, 11) +
                              "\n]}\n");

  // Deleting one of the outstations on the shared connection leaves the other polling on it.
  EXPECT_EQ(ask(R"({"op": "delete", "oid": 3, "params": {}})"), R"({"params": {"result": "Outstation Deleted"}})");
  sim->send("@0 set ai 3 7.5");
  // Asks for a scan now, so that the new value is fetched without waiting for the next periodic
  // one. A reading of 7.5 can't be left over from before the delete, when the point stood at
  // 103.5.
  ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_slow"}})");
  EXPECT_EQ(ask_until(ai3(1, "0"), ai3_reply("7.5")), ai3_reply("7.5"));
  // The value alone would also come back after a reconnect; the absence of a disconnect shows that
  // the delete left the shared connection open.
  EXPECT_FALSE(sim->seen("^disconnected station=0 ")) << sim->transcript();
}

// Outstation 11 joins the shared connection, then moves to a connection of its own to another
// simulator: the one left on the shared connection goes on polling over it.
TEST_F(Channels, AnOutstationMovedOffTheSharedConnectionLeavesTheOtherPollingOnIt) {
  const std::string add = R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" +
                          std::to_string(sim->port(0)) +
                          R"(, "outstation_addr": 11, "master_addr": 1, "channel": {"type": "tcp", "shared": true}}})";
  const std::string added = ask(add, 15s);
  // Oid 4, not 3: the first test added and deleted oid 3, and a freed oid is not handed out again.
  ASSERT_NE(added.find(R"("oid": 4)"), std::string::npos) << added;
  // A second simulator with outstation 11 alone, on a port of its own. The value 42.5 is set only
  // there, so reading it through oid 4 shows that the outstation really moved; station 1 of the
  // first simulator holds 211.5.
  sim_harness::SimProcess own({"--outstations", "11"});
  ASSERT_TRUE(own.wait_for("^ready ")) << own.transcript();
  own.send("set ai 3 42.5");
  ASSERT_TRUE(own.wait_for("^ok set"));
  const std::string port = std::to_string(own.port(0));
  const std::string moved =
      ask(R"({"op": "configure", "oid": 4, "params": {"ipport": )" + port + R"(, "channel": {"type": "tcp"}}})");
  EXPECT_NE(moved.find(R"("channel": {"type": "tcp", "shared": false}, "endpoint": "127.0.0.1:)" + port),
            std::string::npos)
      << moved;
  EXPECT_EQ(ask_until(ai3(4, "0"), ai3_reply("42.5"), 15s), ai3_reply("42.5"));

  // Differs from the 7.5 the first test left in this point, so an old reading can't pass.
  sim->send("@0 set ai 3 9.5");
  ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_slow"}})");
  EXPECT_EQ(ask_until(ai3(1, "0"), ai3_reply("9.5")), ai3_reply("9.5"));
  EXPECT_FALSE(sim->seen("^disconnected station=0 ")) << sim->transcript();
  // The move must reach the state file too, or a restart would bring the outstation back on its
  // old port.
  EXPECT_NE(slurp(state).find(R"("oid": 4, "ipaddr": "127.0.0.1", "ipport": )" + port), std::string::npos)
      << slurp(state);
}

TEST_F(Channels, BadChannelMembersAreNamed) {
  // Ends just before the channel's value; the loop adds a case's channel and the two closing
  // braces. It gives no ipaddr or ipport, yet the "tcp" case is refused for its unknown member, so
  // the channel is checked before the address.
  const std::string base = R"({"op": "add", "params": {"outstation_addr": 12, "master_addr": 1, "channel": )";
  // Pairs of a channel and the detail expected for it. The details are compared inside the JSON
  // reply, so their quotes stay escaped as \". Each numeric case lies just outside or below its
  // range: baud 1 against 50 to 4000000, renegotiate_s 0 against 1 to 86400.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type": "radio"})", R"(channel.type must be \"tcp\", \"serial\", \"tls\" or \"dialin\")"},
      {R"({"type": "serial", "device": "/dev/null", "baud": 1})", "channel.baud must be an integer from 50 to 4000000"},
      {R"({"type": "serial", "device": "/dev/null", "parity": "mark"})",
       R"(channel.parity must be \"none\", \"even\" or \"odd\")"},
      {R"({"type": "serial"})", "channel.device must be given for a serial line"},
      {R"({"type": "tcp", "speed": 1})", R"(channel has an unknown member \"speed\" for TCP)"},
      {R"({"type": "tls", "ca_file": "/ca.pem", "cert_file": "/m.pem"})",
       "channel.key_file must be a file path of 1 to 4096 bytes (or the name of one of the service's credentials)"},
      {R"({"type": "tls", "ca_file": "ca.pem", "cert_file": "/m.pem", "key_file": "/m.key"})",
       R"(channel.ca_file must be an absolute path: \"ca.pem\" is a credential's name, and the service loads none)"},
      {R"({"type": "tls", "ca_file": "/ca.pem", "cert_file": "/m.pem", "key_file": "/m.key", "renegotiate_s": 0})",
       "channel.renegotiate_s must be an integer from 1 to 86400"},
      {R"({"type": "tls", "ca_file": "/ca.pem", "cert_file": "/m.pem", "key_file": "/m.key", "server_name": "a b"})",
       R"(channel.server_name must be \"ipaddr\", a DNS name, an IP address or null)"},
      // A TLS channel is reached at ipaddr and ipport, as TCP is.
      {R"({"type": "tls", "ca_file": "/ca.pem", "cert_file": "/m.pem", "key_file": "/m.key"})",
       "ipaddr must be a text"},
  };
  for (const auto& [channel, detail] : cases) {
    EXPECT_EQ(ask(base + channel + "}}"),
              R"({"status": "ERROR", "message": "Add Failed", "detail": ")" + detail + "\"}")
        << channel;
  }
  // Kept out of the table because base has no ipaddr: here the channel is valid by itself, and the
  // refusal comes from the combination with an address.
  EXPECT_EQ(ask(R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": 1, "outstation_addr": 12, )"
                R"("master_addr": 1, "channel": {"type": "serial", "device": "/dev/null"}}})"),
            R"({"status": "ERROR", "message": "Add Failed", )"
            R"("detail": "ipaddr and ipport do not go with a serial channel"})");
}

}  // namespace
