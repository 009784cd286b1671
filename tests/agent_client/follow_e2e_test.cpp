// SPDX-License-Identifier: Apache-2.0
// `events --follow` while the agent starts again: on the same state and events files the follow
// goes on after the last record it printed, with none missed and none twice; without the events
// file (a new epoch) it prints a line naming the epoch and goes on from that epoch's first record.
#include <rapidjson/document.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_with_sim.h"
#include "temp_file.h"

namespace {

using namespace agent_e2e;

class Follow : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    sim = std::make_unique<sim_harness::SimProcess>(std::vector<std::string>{"--quiet"});
    ASSERT_TRUE(sim->wait_for("^ready ")) << sim->transcript();
    dir = std::make_unique<test_support::TempDir>("follow_e2e");
    std::ofstream(*dir / "state.json") << "{\"next_oid\": 2, \"outstations\": [" << state_entry(1, sim->port(0))
                                       << "]}\n";
  }
  static void TearDownTestSuite() {
    stop();
    dir.reset();
  }
  static inline std::unique_ptr<test_support::TempDir> dir;
};

struct Printed {
  int64_t seq = 0;
  int64_t value = 0;
  uint64_t new_epoch = 0;  // not 0: the line announcing an epoch
};

Printed parse_line(const std::string& line) {
  rapidjson::Document d;
  d.Parse(line.c_str());
  Printed p;
  if (d.HasParseError() || !d.IsObject()) return p;
  if (d.HasMember("new_epoch") && d["new_epoch"].IsUint64()) p.new_epoch = d["new_epoch"].GetUint64();
  if (d.HasMember("seq") && d["seq"].IsInt64()) p.seq = d["seq"].GetInt64();
  if (d.HasMember("value") && d["value"].IsNumber()) p.value = static_cast<int64_t>(d["value"].GetDouble());
  return p;
}

}  // namespace

TEST_F(Follow, GoesOnAfterTheLastPrintedRecordAcrossRestartsAndNamesANewEpoch) {
  const std::vector<std::string> durable = {"-state", *dir / "state.json", "-events", *dir / "events.db"};
  start_agent(durable);
  const uint16_t port = control_port;
  test_support::ChildProcess follow(CLIENT_BIN, {"--port", std::to_string(port), "events", "1", "--follow"});
  const auto printed_value = [&](int64_t value, std::chrono::milliseconds timeout, size_t from = 0) {
    return follow
        .wait_line([&](const std::string& l) { return parse_line(l).seq > 0 && parse_line(l).value == value; }, timeout,
                   from)
        .has_value();
  };
  const auto set = [&](int first, int last) {
    for (int v = first; v <= last; ++v) {
      sim->send("set ai 1 " + std::to_string(v));
      std::this_thread::sleep_for(20ms);
    }
  };

  set(1, 5);
  ASSERT_TRUE(printed_value(5, 10s));
  // Killed, events arrive while it is down, and it starts again on the same files and port.
  agent.reset();
  set(6, 10);
  start_agent(durable, port);
  set(11, 15);
  ASSERT_TRUE(printed_value(15, 20s)) << follow.line(follow.line_count() - 1);
  std::vector<Printed> records;
  for (size_t i = 0; i < follow.line_count(); ++i)
    if (const Printed p = parse_line(follow.line(i)); p.seq > 0) records.push_back(p);
  ASSERT_EQ(records.size(), 15u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].seq, static_cast<int64_t>(i + 1));
    EXPECT_EQ(records[i].value, static_cast<int64_t>(i + 1));
  }

  // Without the events file the records start again: a new epoch, and its first seq next.
  const size_t before = follow.line_count();
  start_agent({"-state", *dir / "state.json"}, port);
  const auto announced =
      follow.wait_line([](const std::string& l) { return parse_line(l).new_epoch != 0; }, 20s, before);
  ASSERT_TRUE(announced);
  set(16, 16);
  ASSERT_TRUE(printed_value(16, 10s, *announced)) << [&] {
    std::string all;
    for (size_t i = 0; i < follow.line_count(); ++i) all += follow.line(i) + "\n";
    return all + sim->transcript();
  }();
  const Printed first = parse_line(follow.line(*announced + 1));
  EXPECT_EQ(first.seq, 1);
  EXPECT_EQ(first.value, 16);
}
