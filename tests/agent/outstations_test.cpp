// SPDX-License-Identifier: Apache-2.0
// The outstations' one owner: every change of the registry ("add", "delete", "configure", and a
// configure of the endpoint) with the state file rewrite failing or not. Afterwards the state file,
// "status", the monitoring feed and the event records (memory and file) tell the same story: the
// change everywhere, or nowhere. Real masters, towards loopback ports where nothing listens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "loopback.h"
#include "server/request.h"
#include "stdout_capture.h"
#include "temp_file.h"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::TempDir;

// oid -> port, as each side lists the outstations.
using Listing = std::map<int64_t, int64_t>;

dnp3::EventRecord analog(uint16_t index, double value) {
  dnp3::EventRecord r;
  r.kind = dnp3::PointKind::ANALOG;
  r.index = index;
  r.value = value;
  r.flags = 1;
  return r;
}

// An agent restored from a state file holding outstation 1 with three event records, its state
// file in a folder of its own (moved away to make the rewrite fail) and its events file beside.
class World {
 public:
  World() {
    fs::create_directory(state_dir);
    std::ofstream(state) << R"({"next_oid": 2, "outstations": [)"
                         << "\n  " << entry(1, port1, "") << "\n]}\n";
    agent = std::make_unique<Agent>(Agent::WithoutServer{},
                                    AgentOptions{.state_file = state, .events_file = std::string(events_dir / "e.db")});
    agent->waits().by_hand = [](std::chrono::milliseconds) {};
    Task restore = agent->restore_outstations();
    EXPECT_TRUE(restore.done());
    agent->records().open(1)->take(
        dnp3::EventBatch{std::vector{analog(0, 1), analog(0, 2), analog(0, 3)}, false, false});
    agent->records().flush();
  }

  static std::string entry(int64_t oid, uint16_t port, const std::string& config) {
    return R"({"oid": )" + std::to_string(oid) + R"(, "ipaddr": "127.0.0.1", "ipport": )" + std::to_string(port) +
           R"(, "outstation_addr": 10, "master_addr": 1)" + config + "}";
  }

  std::string ask(const std::string& text) {
    Request request(text);
    agent->req_handler(request);
    return request.reply_text();
  }

  Listing in_file() const {
    Listing found;
    auto parsed = parse_state(slurp(state));
    if (auto* s = std::get_if<RegistryState>(&parsed))
      for (const auto& [oid, d] : s->outstations) found[oid] = d.address.ipport;
    return found;
  }
  Listing in_status() {
    Listing found;
    auto parsed = json::parse(ask(R"({"op": "status"})"));
    const json::Value* listed = std::get<json::Value>(parsed).find("params")->find("Outstations");
    for (const auto& [key, e] : listed->as_object()) found[*e.find("oid")->get_int()] = *e.find("Port")->get_int();
    return found;
  }
  Listing in_feed() const {
    Listing found;
    for (const auto& view : *agent->outstations().feed()->current()) found[view->oid] = view->address.ipport;
    return found;
  }
  // The seqs each registered outstation's records run to, from memory and from the file.
  std::map<int64_t, uint64_t> records_of(const std::vector<int64_t>& oids) {
    agent->records().flush();
    std::map<int64_t, uint64_t> found;
    for (int64_t oid : oids) {
      const EventSlice slice = agent->records().read(oid, 0, 100);
      if (slice.known) found[oid] = slice.last_seq;
      const auto stored = agent->records().file_reader()->read(oid, 0, 100, 100);
      EXPECT_EQ(stored.size(), slice.known ? slice.records.size() : 0u) << "oid " << oid;
    }
    return found;
  }
  std::string name_in_file() const {
    const std::string text = slurp(state);
    const auto at = text.find(R"("name": ")");
    return at == std::string::npos ? "" : text.substr(at + 9, text.find('"', at + 9) - at - 9);
  }

  TempDir dir{"outstations"};
  fs::path state_dir = dir.path() / "state";
  std::string state = (state_dir / "registry.json").string();
  fs::path events_dir = dir.path();
  uint16_t port1 = test_support::free_port();
  uint16_t port2 = test_support::free_port();
  std::unique_ptr<Agent> agent;
};

}  // namespace

TEST(Outstations, EveryChangeIsInTheFileStatusFeedAndRecordsOrInNoneOfThem) {
  struct Case {
    const char* name;
    std::string (*request)(const World&);
    Listing after;                        // when the rewrite succeeds: oid -> 1 for the first port, 2 the second
    std::map<int64_t, uint64_t> records;  // likewise: the seq each run goes to
    const char* name_after = "";          // the "name" the file then holds
  };
  const Case cases[] = {
      {"add",
       [](const World& w) {
         return R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(w.port2) +
                R"(, "outstation_addr": 10, "master_addr": 1}})";
       },
       {{1, 1}, {2, 2}},
       {{1, 3}, {2, 0}}},
      {"delete", [](const World&) { return std::string(R"({"op": "delete", "oid": 1})"); }, {}, {}},
      {"configure",
       [](const World&) {
         return std::string(R"({"op": "configure", "oid": 1, "params": {"config": {"name": "feeder"}}})");
       },
       {{1, 1}},
       {{1, 3}},
       "feeder"},
      {"configure of the endpoint",
       [](const World& w) {
         return R"({"op": "configure", "oid": 1, "params": {"ipport": )" + std::to_string(w.port2) +
                R"(, "config": {"name": "feeder"}}})";
       },
       {{1, 2}},
       {{1, 3}},
       "feeder"},
  };
  for (const Case& c : cases) {
    for (const bool fails : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fails ? ", the rewrite fails" : ", the rewrite succeeds"));
      const StdoutCapture quiet;
      World w;
      const std::string before = slurp(w.state);
      const Listing at_start = {{1, w.port1}};
      if (fails) fs::rename(w.state_dir, w.dir.path() / "away");
      const std::string reply = w.ask(c.request(w));
      if (fails) fs::rename(w.dir.path() / "away", w.state_dir);

      EXPECT_EQ(reply.find(R"("status": "ERROR")") != std::string::npos, fails) << reply;
      Listing expected = at_start;
      std::map<int64_t, uint64_t> records = {{1, 3}};
      if (!fails) {
        expected.clear();
        for (auto [oid, port] : c.after) expected[oid] = port == 1 ? w.port1 : w.port2;
        records = c.records;
      }
      EXPECT_EQ(w.in_file(), expected);
      EXPECT_EQ(w.in_status(), expected);
      EXPECT_EQ(w.in_feed(), expected);
      EXPECT_EQ(w.records_of({1, 2}), records);
      if (fails) {
        EXPECT_EQ(slurp(w.state), before);
      }
      EXPECT_EQ(w.name_in_file(), fails ? "" : c.name_after);
      if (const Outstation* one = w.agent->outstations().find(int64_t{1})) {
        EXPECT_EQ(one->master->settings().name.value_or(""), fails ? "" : c.name_after);
        // Its records go on where they were, whatever master now writes them.
        one->records->take(dnp3::EventBatch{std::vector{analog(0, 4)}, false, false});
        const EventSlice next = w.agent->records().read(1, 3, 10);
        EXPECT_EQ(next.first_seq, 4u);
        EXPECT_EQ(next.records.size(), 1u);
      }
      // A change of the endpoint answers with the whole description, as "describe" gives it.
      const bool moved = !fails && c.after.contains(1) && c.after.at(1) == 2;
      EXPECT_EQ(reply.find(R"("endpoint": "127.0.0.1:)" + std::to_string(w.port2) + "\"") != std::string::npos, moved)
          << reply;
    }
  }
}

TEST(Outstations, ABadEndpointOrConfigIsRefusedAndTheOutstationRunsOnAsItWas) {
  const StdoutCapture quiet;
  World w;
  const std::string file = slurp(w.state);
  const Listing at_start = {{1, w.port1}};
  const std::pair<std::string, std::string> cases[] = {
      {R"("ipport": 70000)", "ipport must be an integer from 0 to 65535"},
      {R"("ipaddr": "")", "ipaddr must not be empty"},
      {R"("ipaddr": 7)", "ipaddr must be a text"},
      {R"("channel": {"type": "serial"})", "channel.device must be given for a serial line"},
      {R"("channel": {"type": "serial", "device": "/dev/null"}, "ipport": 1)",
       "ipaddr and ipport do not go with a serial channel"},
      {R"("ipport": 1, "config": {"name": ""})", "config.name must be a text of 1 to 64 printable characters or null"},
  };
  for (const auto& [members, fault] : cases) {
    EXPECT_EQ(w.ask(R"({"op": "configure", "oid": 1, "params": {)" + members + "}}"),
              R"({"status": "ERROR", "message": "Configure Failed", "detail": ")" + fault + "\"}")
        << members;
  }
  EXPECT_EQ(slurp(w.state), file);
  EXPECT_EQ(w.in_status(), at_start);
  EXPECT_EQ(w.in_feed(), at_start);
}
