// SPDX-License-Identifier: Apache-2.0
// Many outstations restored from one state file against one simulator process.
#include <fstream>

#include "agent/open_files.h"
#include "agent_with_sim.h"
#include "server/json.h"
#include "temp_file.h"

namespace agent_e2e {
namespace {

constexpr int OUTSTATIONS = 200;
// A class 1 scan's request, as the simulator prints it (an integrity poll asks for all classes).
const char* const CLASS1_READ = "func=READ headers=g60v2/0x06$";

class Restore : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<test_support::TempDir>("scale-e2e");
    start({"--port-count", std::to_string(OUTSTATIONS), "--points", "2"});
    std::ofstream out(state_path());
    out << "{\"next_oid\": " << OUTSTATIONS + 1 << ", \"outstations\": [\n";
    for (int i = 0; i < OUTSTATIONS; ++i) {
      out << (i ? ",\n" : "") << "{\"oid\": " << i + 1 << R"(, "ipaddr": "127.0.0.1", "ipport": )" << sim->port(i)
          << R"(, "outstation_addr": 10, "master_addr": 1})";
    }
    out << "\n]}\n";
  }
  static void TearDownTestSuite() {
    stop();
    dir.reset();
  }
  static std::string state_path() { return *dir / "registry.json"; }

  // Class 1 reads the simulator received since the last call.
  static int class1_reads() {
    int n = 0;
    while (sim->wait_for(CLASS1_READ, std::chrono::milliseconds(0))) ++n;
    return n;
  }

  // Outstations "health" lists as online with an integrity poll done.
  static int online_with_integrity() {
    const auto parsed = json::parse(ask(R"({"op": "health"})"));
    const auto* reply = std::get_if<json::Value>(&parsed);
    if (!reply || !reply->is_object() || !reply->find("params")) return -1;
    int n = 0;
    for (const auto& member : reply->find("params")->find("Outstations")->as_object()) {
      const json::Value& h = member.value;
      n += h.find("online")->is_bool() && h.find("online")->as_bool() && !h.find("integrity_age_s")->is_null();
    }
    return n;
  }

  static inline std::unique_ptr<test_support::TempDir> dir;
};

// Every outstation comes back under one settling wait with its integrity poll done at link-up,
// while the class 1 scans of masters built together start spread over their 20-second period
// instead of all right after the integrity polls.
TEST_F(Restore, ManyOutstationsOnlineAtOnceWithTheirFirstScansSpread) {
  start_agent({"-state", state_path(), "-log", "quiet"});
  ASSERT_TRUE(agent_wrote("Restored " + std::to_string(OUTSTATIONS) + " outstations from " + state_path(), 30s));
  int ready = online_with_integrity();
  for (int i = 0; i < 50 && ready != OUTSTATIONS; ++i) {
    std::this_thread::sleep_for(200ms);
    ready = online_with_integrity();
  }
  EXPECT_EQ(ready, OUTSTATIONS);

  // About a quarter have had their first class 1 scan 5 seconds after the build; the rest follow.
  int scanned = class1_reads();
  EXPECT_GT(scanned, 0);
  EXPECT_LT(scanned, OUTSTATIONS / 2) << "the first scans ran together";
  for (int i = 0; i < 100 && scanned < OUTSTATIONS / 2; ++i) {
    std::this_thread::sleep_for(100ms);
    scanned += class1_reads();
  }
  EXPECT_GE(scanned, OUTSTATIONS / 2) << "the later scans did not follow";
}

// The agent lifts its soft open-file limit to the hard one, and says so when even that is short
// of one socket per outstation and the files it reserves.
TEST_F(Restore, OpenFileLimitIsRaisedAndAShortfallSaid) {
  struct Case {
    int soft, hard;
    bool line;
  };
  const int needed = OUTSTATIONS + static_cast<int>(RESERVED_FILES);
  for (const Case c : {Case{needed - 100, needed + 100, false}, Case{needed - 1, needed - 1, true}}) {
    SCOPED_TRACE("soft " + std::to_string(c.soft) + ", hard " + std::to_string(c.hard));
    client.reset();
    agent.reset();
    control_port = test_support::free_port();
    agent = std::make_unique<test_support::ChildProcess>(
        "/usr/bin/prlimit",
        std::vector<std::string>{"--nofile=" + std::to_string(c.soft) + ":" + std::to_string(c.hard), AGENT_BIN, "-ip",
                                 "127.0.0.1", "-p", std::to_string(control_port), "-state", state_path(), "-log",
                                 "quiet"});
    const std::string line = "Warning: the open-file limit is " + std::to_string(c.hard) + ", below the " +
                             std::to_string(needed) + " files " + std::to_string(OUTSTATIONS) +
                             " outstations need; raise the hard limit (ulimit -Hn)";
    ASSERT_TRUE(agent_wrote("Restored " + std::to_string(OUTSTATIONS) + " outstations from " + state_path(), 30s));
    EXPECT_EQ(agent->wait_line(line, 0s).has_value(), c.line);
    std::ifstream limits("/proc/" + std::to_string(agent->pid) + "/limits");
    std::string text((std::istreambuf_iterator<char>(limits)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Max open files            " + std::to_string(c.hard) + " "), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace agent_e2e
