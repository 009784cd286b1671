// SPDX-License-Identifier: Apache-2.0
// The JSON console format of the agent binary: every line an object with ts, level and msg, and the
// lines of each outstation's channel and master, the stack's own included, naming it. Two
// outstations, one answering and one whose port nobody listens on, and an older state entry with
// an empty address, restored together so that one 5-second wait serves them all.
#include <filesystem>
#include <fstream>
#include <regex>

#include "agent_with_sim.h"
#include "server/json.h"
#include "temp_file.h"

namespace {

using namespace agent_e2e;

// The state file restores outstation 1 (the simulator), 2 (a port where nobody listens) and 4 (an
// empty address on that same port), so a log line can be traced to its outstation by oid and
// endpoint.
class JsonLogs : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<test_support::TempDir>("logs-e2e");
    state = (dir->path() / "registry.json").string();
    sim = std::make_unique<sim_harness::SimProcess>(std::vector<std::string>{});
    ASSERT_TRUE(sim->wait_for("^ready ")) << sim->transcript();
    nobody = test_support::free_port();
    // Written by hand because "add" refuses an empty ipaddr, as the last case shows; only a state
    // file can bring such an entry in.
    const std::string empty = R"({"oid": 4, "ipaddr": "", "ipport": )" + std::to_string(nobody) +
                              R"(, "outstation_addr": 10, "master_addr": 1})";
    std::ofstream(state) << "{\"next_oid\": 5, \"outstations\": [\n  " << state_entry(1, sim->port(0)) << ",\n  "
                         << state_entry(2, nobody) << ",\n  " << empty << "\n]}\n";
    start_agent({"-state", state, "-log-format", "json"});
  }
  static void TearDownTestSuite() {
    stop();
    dir.reset();
  }

  // Every line so far, parsed; a line that is not a JSON object fails the test.
  static std::vector<json::Value> lines() {
    // The line count is read again on each round, so lines logged during the loop are included. A
    // line that fails to parse is left out, which shifts later positions; the index into this list
    // in the last case matches the agent's line numbers only while every line parses.
    std::vector<json::Value> parsed;
    for (size_t i = 0; i < agent->line_count(); ++i) {
      auto value = json::parse(agent->line(i));
      EXPECT_TRUE(std::holds_alternative<json::Value>(value)) << agent->line(i);
      if (std::holds_alternative<json::Value>(value)) parsed.push_back(std::get<json::Value>(std::move(value)));
    }
    return parsed;
  }

  // A missing member and one that is not a string both give "", so a comparison with a real value
  // fails instead of dereferencing null.
  static std::string text(const json::Value& line, const char* member) {
    const json::Value* m = line.find(member);
    return m && m->is_string() ? m->as_string() : "";
  }
  // 0 stands for a line that names no outstation; the oids in use here start at 1.
  static int64_t oid_of(const json::Value& line) {
    const json::Value* m = line.find("oid");
    return m && m->get_int() ? *m->get_int() : 0;
  }

  static inline std::unique_ptr<test_support::TempDir> dir;
  static inline std::string state;
  static inline uint16_t nobody = 0;
};

TEST_F(JsonLogs, EveryLineIsAnObjectAndNamesItsOutstation) {
  ASSERT_TRUE(agent->wait_line([](const std::string& l) { return l.find("Restored 3 outstations") != l.npos; }, 10s));
  // Let the failing channel retry at least once more.
  ASSERT_TRUE(agent->wait_line(
      [](const std::string& l) { return l.find("\"oid\": 2") != l.npos && l.find("\"level\": \"warn\"") != l.npos; },
      5s));

  // regex_match needs the whole text to fit: "2024-01-02T03:04:05.678Z" passes, the same time
  // without milliseconds or with an offset for the Z does not.
  const std::regex utc_ms(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  // Each flag latches once a matching line is seen, since lines of the outstations may interleave
  // in any order.
  bool started = false, stack_line_of_1 = false, open_of_1 = false, warn_of_2 = false, empty_warned = false;
  for (const json::Value& line : lines()) {
    EXPECT_TRUE(std::regex_match(text(line, "ts"), utc_ms)) << json::write(line);
    const std::string level = text(line, "level");
    EXPECT_TRUE(level == "debug" || level == "info" || level == "warn" || level == "error" || level == "event")
        << json::write(line);
    // Tested on the member itself because text() gives "" for an absent msg as well as for an
    // empty one.
    ASSERT_NE(line.find("msg"), nullptr) << json::write(line);
    const std::string msg = text(line, "msg");
    const int64_t oid = oid_of(line);
    if (oid) {
      const std::string port = std::to_string(oid == 1 ? sim->port(0) : nobody);
      EXPECT_EQ(text(line, "endpoint"), (oid == 4 ? ":" : "127.0.0.1:") + port) << json::write(line);
    }
    // The start message belongs to the agent as a whole, so it must carry no oid.
    started = started || (msg.starts_with("starting up on 127.0.0.1 port ") && level == "info" && !oid);
    stack_line_of_1 = stack_line_of_1 || (oid == 1 && text(line, "logger") == "master");
    open_of_1 = open_of_1 || (oid == 1 && level == "info" && msg == "In AppChannelListener.OnStateChange: state=OPEN");
    warn_of_2 = warn_of_2 || (oid == 2 && level == "warn" && text(line, "logger") == "tcpclient");
    empty_warned =
        empty_warned || (oid == 4 && level == "warn" && msg.starts_with("WARN: outstation 4 in the state file"));
  }
  EXPECT_TRUE(started);
  EXPECT_TRUE(stack_line_of_1);
  EXPECT_TRUE(open_of_1);
  EXPECT_TRUE(warn_of_2);
  EXPECT_TRUE(empty_warned);
}

TEST_F(JsonLogs, AnOperationOnOneOutstationNamesItAndErrorsAreErrors) {
  // Taken before the requests, so that lines left by the previous case cannot satisfy the checks.
  const size_t from = agent->line_count();
  ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_fast"}})");
  ask(R"({"op": "add", "params": {"ipaddr": "", "ipport": 1, "outstation_addr": 1, "master_addr": 2}})");
  // The refusal belongs to the second request, and ask() sends that one only after the scan's
  // reply or timeout. Once it is logged, the line of the scan request is expected to be there too.
  ASSERT_TRUE(
      agent->wait_line([](const std::string& l) { return l.find("ipaddr must not be empty") != l.npos; }, 5s, from));
  bool request_of_1 = false, refusal = false;
  const auto all = lines();
  for (size_t i = from; i < all.size(); ++i) {
    const std::string msg = text(all[i], "msg");
    // The request's own log line has to carry the oid, not just the lines the stack writes for
    // that outstation.
    request_of_1 = request_of_1 || (oid_of(all[i]) == 1 && msg.starts_with("agent_req_handler: "));
    refusal = refusal || (msg == "Error: ipaddr must not be empty" && text(all[i], "level") == "error");
  }
  EXPECT_TRUE(request_of_1);
  EXPECT_TRUE(refusal);
}

}  // namespace
