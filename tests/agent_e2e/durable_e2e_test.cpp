// SPDX-License-Identifier: Apache-2.0
// Durable event records (-events FILE) against the agent binary and the outstation simulator: a
// slow disk (the commit-delay test hook) holds back only the CONFIRM of the outstation whose
// events wait for it, events whose CONFIRM was lost with the connection are stored once when they
// come again, and an agent killed while events arrive, restarted on the same files, has every
// event exactly once with continuous seqs. Also the start-up refusals. One simulator with two
// outstations; the agent is started from a state file that lists both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_with_sim.h"
#include "json_replies.h"
#include "temp_file.h"

namespace {

using namespace agent_e2e;
using Clock = std::chrono::steady_clock;

constexpr const char* COMMIT_DELAY_HOOK = "DNP3_AGENT_TEST_COMMIT_DELAY_MS";
constexpr auto SLOW_COMMIT = 1500ms;

std::string run_text(const std::string& file) { return test_support::slurp(file); }

class Durable : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    sim = std::make_unique<sim_harness::SimProcess>(
        std::vector<std::string>{"--port-count", "2", "--event-buffer", "100000"});
    ASSERT_TRUE(sim->wait_for("^ready ")) << sim->transcript();
    dir = std::make_unique<test_support::TempDir>("durable_e2e");
    std::ofstream(*dir / "state.json") << "{\"next_oid\": 3, \"outstations\": [" << state_entry(1, sim->port(0))
                                       << ",\n"
                                       << state_entry(2, sim->port(1)) << "]}\n";
    launch({std::string(COMMIT_DELAY_HOOK) + "=" + std::to_string(SLOW_COMMIT.count())});
  }
  static void TearDownTestSuite() {
    stop();
    dir.reset();
  }

  // The agent on the group's files, restored from the state file (its 5-second settling wait).
  static void launch(const std::vector<std::string>& env = {}) {
    client.reset();
    agent.reset();
    control_port = test_support::free_port();
    agent = std::make_unique<test_support::ChildProcess>(
        AGENT_BIN,
        std::vector<std::string>{"-ip", "127.0.0.1", "-p", std::to_string(control_port), "-state", *dir / "state.json",
                                 "-events", *dir / "events.db"},
        true, env);
    client = std::make_unique<test_support::ControlClient>(control_port, 15s);
    ASSERT_TRUE(client->connected);
  }

  // Every record of oid 1, read page by page.
  static json::Array all_records() {
    json::Array all;
    int64_t after = 0;
    for (int page = 0; page < 100; ++page) {
      const json::Value reply = parsed(
          ask(R"({"op": "events", "oid": 1, "params": {"limit": 10000, "after": )" + std::to_string(after) + "}}"));
      const json::Value* params = reply.find("params");
      if (!params || !params->find("events")) break;
      for (const auto& r : params->find("events")->as_array()) all.push_back(r);
      const int64_t next = int_of(*params, "next");
      if (next == after) break;
      after = next;
    }
    return all;
  }

  // The values of analog input `index` among `records`, in seq order.
  static std::vector<int64_t> analog_values(const json::Array& records, int64_t index) {
    std::vector<int64_t> values;
    for (const auto& r : records) {
      if (*r.find("kind") == json::Value("ai") && int_of(r, "index") == index) {
        values.push_back(static_cast<int64_t>(r.find("value")->as_double()));
      }
    }
    return values;
  }

  static inline std::unique_ptr<test_support::TempDir> dir;
};

}  // namespace

TEST_F(Durable, ASlowDiskHoldsBackTheConfirmOfThoseEventsAndNothingElse) {
  ASSERT_TRUE(sim->wait_for("^confirm station=1 ", 10s));  // both are past their start-up
  sim->send("@0 set ai 2 7");
  ASSERT_TRUE(sim->wait_for("^response station=0 unsolicited ", 5s));
  const auto sent = Clock::now();
  // Meanwhile the control port answers at once, and the other outstation's news is read.
  const auto asked = Clock::now();
  EXPECT_NE(ask(R"({"op": "status"})").find("params"), std::string::npos);
  EXPECT_LT(Clock::now() - asked, 300ms);
  sim->send("@1 set ai 0 55");
  EXPECT_EQ(ask_until(R"({"op": "read", "oid": 2, "params": {"points": {"ai": {"0": 0}}}})",
                      R"({"params": {"ai": {"0": {"value": 55.0, "flags": 1, "present": true}}}})", 1s),
            R"({"params": {"ai": {"0": {"value": 55.0, "flags": 1, "present": true}}}})");
  EXPECT_LT(Clock::now() - sent, SLOW_COMMIT);
  ASSERT_TRUE(sim->wait_for("^confirm station=0 ", 5s));
  EXPECT_GE(Clock::now() - sent, SLOW_COMMIT - 100ms);
  EXPECT_EQ(analog_values(all_records(), 2), (std::vector<int64_t>{7}));
}

TEST_F(Durable, EventsWhoseConfirmWasLostWithTheConnectionAreStoredOnceWhenTheyComeAgain) {
  sim->send("@0 set ai 3 1;@0 set ai 3 2;@0 set ai 3 3");
  ASSERT_TRUE(sim->wait_for("^response station=0 unsolicited ", 5s));
  // Committed while the link is down: the CONFIRM cannot go out, and the outstation keeps them.
  sim->send("@0 drop");
  ASSERT_TRUE(sim->wait_for("^connected station=0 ", 10s));
  sim->send("@0 set ai 3 4");
  // The next poll brings all four: the first three are recognised as sent before.
  std::this_thread::sleep_for(SLOW_COMMIT);
  EXPECT_EQ(ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_slow"}})"),
            R"({"params": {"scan_type": "scan_slow"}})");
  std::vector<int64_t> values;
  const auto end = Clock::now() + 10s;
  while (values.size() < 4 && Clock::now() < end) {
    std::this_thread::sleep_for(200ms);
    values = analog_values(all_records(), 3);
  }
  EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 3, 4})) << sim->transcript();
}

TEST_F(Durable, AnAgentKilledWhileEventsArriveHasEveryEventOnceAfterItsRestart) {
  constexpr int GROUPS = 40;
  constexpr int PER_GROUP = 10;
  const auto group = [](int g) {
    std::string line = "@0 ";
    for (int i = 0; i < PER_GROUP; ++i)
      line += (i ? ";@0 set ai 1 " : "set ai 1 ") + std::to_string(g * PER_GROUP + i + 1);
    return line;
  };
  for (int g = 0; g < GROUPS; ++g) {
    // Killed with commits still waiting on the slow disk; the rest arrive while it is down.
    if (g == GROUPS / 2) agent.reset();
    sim->send(group(g));
    std::this_thread::sleep_for(20ms);
  }
  launch();
  std::vector<int64_t> expected;
  for (int v = 1; v <= GROUPS * PER_GROUP; ++v) expected.push_back(v);
  json::Array records;
  const auto end = Clock::now() + 20s;
  do {
    records = all_records();
    if (analog_values(records, 1).size() >= expected.size()) break;
    std::this_thread::sleep_for(200ms);
  } while (Clock::now() < end);
  EXPECT_EQ(analog_values(records, 1), expected);
  for (size_t i = 0; i < records.size(); ++i) ASSERT_EQ(int_of(records[i], "seq"), static_cast<int64_t>(i + 1));
}

// Outstation 1 moved to another simulator: the same oid, its records and seqs go on, the old
// link closes, and a restart on the same files reaches it at the new endpoint.
TEST_F(Durable, AnOutstationMovedToAnotherEndpointKeepsItsOidSeqsAndRecordsAcrossARestart) {
  const size_t before = all_records().size();
  ASSERT_GT(before, 0u);
  sim_harness::SimProcess moved_to;
  ASSERT_TRUE(moved_to.wait_for("^ready ")) << moved_to.transcript();
  const std::string port = std::to_string(moved_to.port(0));
  const std::string reply = ask(R"({"op": "configure", "oid": 1, "params": {"ipport": )" + port + "}}");
  EXPECT_NE(reply.find(R"({"params": {"oid": 1, "ipaddr": "127.0.0.1", "ipport": )" + port), std::string::npos)
      << reply;
  EXPECT_NE(reply.find(R"("endpoint": "127.0.0.1:)" + port + "\""), std::string::npos) << reply;
  EXPECT_TRUE(sim->wait_for("^disconnected station=0 ", 5s)) << sim->transcript();
  ASSERT_TRUE(moved_to.wait_for("^connected station=0 ", 10s)) << moved_to.transcript();

  const auto arrived = [&](int64_t value) {
    json::Array records;
    const auto end = Clock::now() + 15s;
    do {
      records = all_records();
      const auto values = analog_values(records, 4);
      if (std::find(values.begin(), values.end(), value) != values.end()) break;
      std::this_thread::sleep_for(200ms);
    } while (Clock::now() < end);
    return records;
  };
  moved_to.send("set ai 4 77");
  json::Array records = arrived(77);
  ASSERT_EQ(analog_values(records, 4), (std::vector<int64_t>{77}));
  EXPECT_GT(records.size(), before);
  for (size_t i = 0; i < records.size(); ++i) ASSERT_EQ(int_of(records[i], "seq"), static_cast<int64_t>(i + 1));

  launch();
  const std::string status = ask(R"({"op": "status"})");
  EXPECT_NE(status.find(R"("1": {"oid": 1, "IP Address": "127.0.0.1", "Port": )" + port + ","), std::string::npos)
      << status;
  moved_to.send("set ai 4 78");
  records = arrived(78);
  EXPECT_EQ(analog_values(records, 4), (std::vector<int64_t>{77, 78})) << moved_to.transcript();
  for (size_t i = 0; i < records.size(); ++i) ASSERT_EQ(int_of(records[i], "seq"), static_cast<int64_t>(i + 1));
}

// Last: the group's events file beside a state file that never gave out the oids of its records
// (one lost, or another agent's) stops the start, and its records stay.
TEST_F(Durable, AnEventsFileOfAnotherStateFileIsRefusedAndKeepsItsRecords) {
  client.reset();
  agent.reset();
  const std::string file = *dir / "events.db";
  const auto count = [&] {
    std::string out;
    if (FILE* p = ::popen(("sqlite3 '" + file + "' 'SELECT count(*) FROM events' 2>&1").c_str(), "r")) {
      char buffer[64];
      while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
      ::pclose(p);
    }
    return out;
  };
  const std::string before = count();
  ASSERT_NE(before, "0\n");
  test_support::ChildProcess other(AGENT_BIN,
                                   {"-ip", "127.0.0.1", "-p", "0", "-state", *dir / "fresh.json", "-events", file});
  EXPECT_EQ(other.wait_exit(), 1);
  EXPECT_NE(other.error_text().find("holds the records of outstation 1, an oid the state file " +
                                    (*dir / "fresh.json") + " has not given out"),
            std::string::npos)
      << other.error_text();
  EXPECT_EQ(count(), before);
}

TEST(DurableStart, EventsNeedAStateFileAndADamagedFileIsRefusedUntouched) {
  test_support::ChildProcess without_state(AGENT_BIN, {"-ip", "127.0.0.1", "-p", "0", "-events", "events.db"});
  EXPECT_EQ(without_state.wait_exit(), 2);
  EXPECT_NE(without_state.error_text().find("dnp3-agent: error: argument -events: needs -state FILE"),
            std::string::npos);

  const test_support::TempDir dir("durable_start");
  const std::string file = dir / "events.db";
  const std::string bytes = "SQLite format 3" + std::string(1, '\0') + std::string(4080, 'x');
  std::ofstream(file, std::ios::binary) << bytes;
  test_support::ChildProcess damaged(AGENT_BIN,
                                     {"-ip", "127.0.0.1", "-p", "0", "-state", dir / "state.json", "-events", file});
  EXPECT_EQ(damaged.wait_exit(), 1);
  EXPECT_NE(damaged.error_text().find("dnp3-agent: cannot start: events file " + file + ": "), std::string::npos)
      << damaged.error_text();
  EXPECT_EQ(run_text(file), bytes);
}
