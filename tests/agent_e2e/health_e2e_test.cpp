// SPDX-License-Identifier: Apache-2.0
// "health" across outstations' lives, and the registry's state file across an agent restart, against
// the agent binary and the outstation simulator. The agent starts from a state file the test
// writes, so three outstations cost one 5-second wait.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "agent_with_sim.h"
#include "server/json.h"
#include "temp_file.h"

namespace {

using test_support::slurp;

using namespace agent_e2e;
namespace fs = std::filesystem;

class Health : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<test_support::TempDir>("health-e2e");
    folder = dir->path();
    state = (folder / "registry.json").string();
    sim = std::make_unique<sim_harness::SimProcess>(std::vector<std::string>{"--port-count", "2"});
    ASSERT_TRUE(sim->wait_for("^ready ")) << sim->transcript();
    port0 = sim->port(0);
    port1 = sim->port(1);
    nobody = test_support::free_port();
    // 1: answers; 2: nothing listens; 3: connects but answers to another link address.
    std::ofstream(state) << "{\"next_oid\": 7, \"outstations\": [\n  " << state_entry(1, port0) << ",\n  "
                         << state_entry(2, nobody) << ",\n  " << state_entry(3, port1, 99) << "\n]}\n";
    start_agent({"-state", state});
  }
  static void TearDownTestSuite() {
    stop();
    dir.reset();
  }

  // One outstation's health entry; null when the reply is not a health reply for it.
  static json::Value health(int oid) {
    const std::string reply = ask(R"({"op": "health", "oid": )" + std::to_string(oid) + "}");
    auto parsed = json::parse(reply);
    if (!std::holds_alternative<json::Value>(parsed)) return {};
    const json::Value* found = std::get<json::Value>(parsed).find("params");
    found = found ? found->find("Outstations") : nullptr;
    found = found ? found->find(std::to_string(oid)) : nullptr;
    return found ? *found : json::Value();
  }

  // Asks for `oid`'s health until `holds` is true of it (bounded); the last entry seen.
  static json::Value health_until(int oid, const std::function<bool(const json::Value&)>& holds,
                                  std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    json::Value h = health(oid);
    while (!(h.is_object() && holds(h)) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
      h = health(oid);
    }
    return h;
  }

  static bool is(const json::Value& h, const char* name, const json::Value& v) {
    const json::Value* m = h.find(name);
    return m && *m == v;
  }
  // The kind of the channel's last failure, or "" for none.
  static std::string failure_kind(const json::Value& h) {
    const json::Value* e = h.find("last_channel_error");
    const json::Value* kind = e && e->is_object() ? e->find("kind") : nullptr;
    return kind && kind->is_string() ? kind->as_string() : "";
  }
  static int64_t count(const json::Value& h, const char* name) {
    const json::Value* m = h.find(name);
    return m && m->get_int() ? *m->get_int() : -1;
  }

  static inline std::unique_ptr<test_support::TempDir> dir;
  static inline fs::path folder;
  static inline std::string state;
  static inline uint16_t port0 = 0;
  static inline uint16_t port1 = 0;
  static inline uint16_t nobody = 0;
};

TEST_F(Health, AcrossAnOutstationsLife) {
  EXPECT_TRUE(agent_wrote("Restored 3 outstations from " + state));

  // Online: polled, with ages, an IIN and one connection.
  json::Value h = health_until(1, [](const json::Value& h) {
    return is(h, "online", true) && is(h, "stale", false) && !is(h, "integrity_age_s", nullptr) &&
           !is(h, "iin", nullptr);
  });
  EXPECT_TRUE(is(h, "channel", "OPEN")) << json::write(h);
  EXPECT_EQ(count(h, "connects"), 1) << json::write(h);
  EXPECT_EQ(count(h, "disconnects"), 0) << json::write(h);
  ASSERT_TRUE(is(h, "stale", false)) << json::write(h);
  EXPECT_TRUE(is(h, "responding", true) && is(h, "last_channel_error", nullptr)) << json::write(h);
  EXPECT_LT(h.find("data_age_s")->as_double(), 30.0);

  // Never reachable: nothing but retries.
  h = health(2);
  EXPECT_FALSE(is(h, "channel", "OPEN")) << json::write(h);
  EXPECT_TRUE(is(h, "online", false) && is(h, "data_age_s", nullptr) && is(h, "iin", nullptr) && is(h, "stale", true))
      << json::write(h);
  EXPECT_EQ(count(h, "connects"), 0);
  h = health_until(2, [](const json::Value& h) { return failure_kind(h) == "refused"; });
  EXPECT_EQ(failure_kind(h), "refused") << json::write(h);
  const std::string described = ask(R"({"op": "describe", "oid": 2})");
  EXPECT_NE(described.find(R"("last_channel_error": {"kind": "refused", "detail": "Connection refused", "at": )"),
            std::string::npos)
      << described;

  // Connected, but the link address is wrong: requests time out, never online.
  h = health_until(3, [](const json::Value& h) { return count(h, "timeouts") >= 1; });
  EXPECT_TRUE(is(h, "channel", "OPEN") && is(h, "online", false) && is(h, "data_age_s", nullptr) &&
              is(h, "stale", true))
      << json::write(h);
  EXPECT_GE(count(h, "timeouts"), 1) << json::write(h);
  EXPECT_TRUE(is(h, "responding", false)) << json::write(h);

  // All of them, in registry order; unknown and non-integer oids are refused.
  const std::string all = ask(R"({"op": "health"})");
  EXPECT_TRUE(all.starts_with(R"({"params": {"Outstations": {"1": {"oid": 1, "channel": )")) << all;
  EXPECT_LT(all.find(R"("2": {"oid": 2)"), all.find(R"("3": {"oid": 3)")) << all;
  for (const char* oid : {"99", R"("1")"}) {
    EXPECT_EQ(
        ask(std::string(R"({"op": "health", "oid": )") + oid + "}"),
        R"({"status": "ERROR", "message": "Health Failed", "detail": "The specified outstation is not connected"})");
  }

  // Gone: the outstation's process dies.
  sim.reset();
  h = health_until(1, [](const json::Value& h) { return count(h, "disconnects") == 1 && !is(h, "channel", "OPEN"); });
  EXPECT_TRUE(is(h, "online", false) && is(h, "stale", true)) << json::write(h);
  EXPECT_FALSE(is(h, "channel", "OPEN")) << json::write(h);

  // Back after a short outage, on the same port: a second connection, fresh data.
  sim = std::make_unique<sim_harness::SimProcess>(std::vector<std::string>{"--port", std::to_string(port0)});
  ASSERT_TRUE(sim->wait_for("^ready ")) << sim->transcript();
  h = health_until(1, [](const json::Value& h) { return is(h, "online", true) && is(h, "stale", false); });
  EXPECT_TRUE(is(h, "channel", "OPEN")) << json::write(h);
  // On a loaded machine the first request after the restart may time out and the link be made
  // again: at least a second connection, and exactly one of them open.
  EXPECT_GE(count(h, "connects"), 2) << json::write(h);
  EXPECT_EQ(count(h, "connects"), count(h, "disconnects") + 1) << json::write(h);
  // The outage left its reason: the connection closed under the agent, or refused while down.
  EXPECT_TRUE(failure_kind(h) == "closed_by_peer" || failure_kind(h) == "refused") << json::write(h);

  // Muted behind the open connection: not responding from the first request it leaves unanswered
  // (the response timeout is 2 s), and stale; responding again with its next answer.
  const std::string scan = R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_all"}})";
  sim->send("fault mute");
  ASSERT_TRUE(sim->wait_for("^ok fault kind=mute")) << sim->transcript();
  ask(scan);
  h = health_until(
      1, [](const json::Value& h) { return is(h, "responding", false); }, 5s);
  EXPECT_TRUE(is(h, "responding", false) && is(h, "stale", true) && is(h, "channel", "OPEN")) << json::write(h);
  sim->send("fault off");
  ASSERT_TRUE(sim->wait_for("^ok fault kind=off")) << sim->transcript();
  ask(scan);
  h = health_until(1, [](const json::Value& h) { return is(h, "responding", true) && is(h, "stale", false); });
  EXPECT_TRUE(is(h, "responding", true) && is(h, "stale", false)) << json::write(h);
}

TEST_F(Health, TheStateFileFollowsAddAndDelete) {
  // The next oid continues from the file.
  // (To a port where nothing listens: a second master on outstation 1's port would take its place.)
  EXPECT_EQ(ask(add_request(nobody)), R"({"params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(nobody) +
                                          R"(, "outstation_addr": 10, "master_addr": 1, "oid": 7}})");
  EXPECT_EQ(slurp(state), "{\"next_oid\": 8, \"outstations\": [\n  " + state_entry(1, port0) + ",\n  " +
                              state_entry(2, nobody) + ",\n  " + state_entry(3, port1, 99) + ",\n  " +
                              state_entry(7, nobody) + "\n]}\n");
  // Outstation 2 was registered on that endpoint already.
  EXPECT_TRUE(agent_wrote("WARN: outstation 7 uses the endpoint 127.0.0.1:" + std::to_string(nobody) +
                          " of outstation 2: their connections will knock each other off"));
  const std::string described = ask(R"({"op": "describe", "oid": 7})");
  EXPECT_NE(described.find(R"(, "endpoint": "127.0.0.1:)" + std::to_string(nobody) + R"(", "same_endpoint_as": [2], )"),
            std::string::npos)
      << described;
  struct stat st {};
  ASSERT_EQ(::stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(ask(R"({"op": "delete", "oid": 2, "params": {}})"), R"({"params": {"result": "Outstation Deleted"}})");
  EXPECT_EQ(slurp(state), "{\"next_oid\": 8, \"outstations\": [\n  " + state_entry(1, port0) + ",\n  " +
                              state_entry(3, port1, 99) + ",\n  " + state_entry(7, nobody) + "\n]}\n");
}

TEST_F(Health, TwoOutstationsOnOneEndpointKnockEachOtherOffAndCountIt) {
  // Outstation 1's endpoint again: the simulator keeps only the newest connection.
  const std::string added = ask(add_request(port0));
  ASSERT_NE(added.find(R"("oid": 8)"), std::string::npos) << added;
  EXPECT_NE(ask(R"({"op": "describe", "oid": 1})").find(R"("same_endpoint_as": [8])"), std::string::npos);
  const auto conflicts = [](const json::Value& h) { return count(h, "endpoint_conflicts"); };
  const json::Value one = health_until(1, [&](const json::Value& h) { return conflicts(h) >= 1; });
  EXPECT_GE(conflicts(one), 1) << json::write(one);
  const json::Value eight = health_until(8, [&](const json::Value& h) { return conflicts(h) >= 1; });
  EXPECT_GE(conflicts(eight), 1) << json::write(eight);
  EXPECT_EQ(ask(R"({"op": "delete", "oid": 8, "params": {}})"), R"({"params": {"result": "Outstation Deleted"}})");
  EXPECT_EQ(ask(R"({"op": "describe", "oid": 1})").find("same_endpoint_as"), std::string::npos);
  // Outstation 3 is alone on its endpoint.
  EXPECT_EQ(count(health(3), "endpoint_conflicts"), 0);
}

TEST_F(Health, ARestartRightAfterSigtermKeepsTheRegistry) {
  const std::string before = ask(R"({"op": "status"})");
  ASSERT_NE(before.find(R"("7": {"oid": 7)"), std::string::npos) << before;

  // A second agent cannot take the same registry.
  {
    test_support::ChildProcess second(
        AGENT_BIN, {"-ip", "127.0.0.1", "-p", std::to_string(test_support::free_port()), "-state", state});
    ASSERT_EQ(second.wait_exit(), 1);
    EXPECT_NE(second.error_text().find("another agent holds its lock"), std::string::npos);
  }

  // SIGTERM: a clean stop, at once, while a client is still connected.
  const auto asked = std::chrono::steady_clock::now();
  ::kill(agent->pid, SIGTERM);
  EXPECT_EQ(agent->wait_exit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
  EXPECT_TRUE(agent->wait_line("Stopping Server", 1s));
  EXPECT_TRUE(sim->wait_for("^disconnected station=0 ")) << sim->transcript();

  // The same control port again at once, quiet: the same outstations under the same oids, polled.
  start_agent({"-state", state, "-log", "quiet"}, control_port);
  EXPECT_EQ(ask(R"({"op": "status"})"), before);
  const json::Value h = health_until(1, [](const json::Value& h) { return is(h, "online", true); });
  EXPECT_TRUE(is(h, "online", true)) << json::write(h);
  EXPECT_TRUE(agent_wrote("\tagent\tDEBUG\tIn AppChannelListener.OnStateChange: state=OPEN"));
  EXPECT_TRUE(
      agent->wait_line([](const std::string& l) { return l.starts_with("starting up on 127.0.0.1 port "); }, 1s));
  for (size_t i = 0; i < agent->line_count(); ++i) {
    const std::string line = agent->line(i);
    for (const char* dropped : {"Data_type=", "req_str = ", "agent_req_handler: ", "In MasterApplication",
                                "In SOEHandler", "new connection from", " INFO    ", "<-", "->"}) {
      EXPECT_EQ(line.find(dropped), std::string::npos) << line;
    }
  }
}

TEST_F(Health, AFailedRewriteChangesNothing) {
  const std::string before = slurp(state);
  const std::string status = ask(R"({"op": "status"})");
  ASSERT_NE(status.find(R"("3": {"oid": 3)"), std::string::npos) << status;
  fs::create_directory(state + ".tmp");  // the temporary file cannot be created
  const std::string fault = "cannot rewrite state file " + state + ": cannot create " + state + ".tmp: Is a directory";

  EXPECT_EQ(ask(R"({"op": "delete", "oid": 3, "params": {}})"),
            R"({"status": "ERROR", "message": "Delete Failed", "detail": ")" + fault + "\"}");
  EXPECT_EQ(ask(add_request(nobody)), R"({"status": "ERROR", "message": "Add Failed", "detail": ")" + fault + "\"}");
  EXPECT_TRUE(agent_wrote("Error: " + fault));
  EXPECT_EQ(ask(R"({"op": "status"})"), status);
  EXPECT_EQ(slurp(state), before);

  // The failed add used its oid up.
  fs::remove(state + ".tmp");
  const std::string added = ask(add_request(nobody));
  EXPECT_NE(added.find(R"("oid": 10)"), std::string::npos) << added;

  ::kill(agent->pid, SIGINT);
  EXPECT_EQ(agent->wait_exit(), 0);
  EXPECT_TRUE(agent->wait_line("Stopping Server", 1s));
}

}  // namespace
