// SPDX-License-Identifier: Apache-2.0
// The monitoring endpoint of the agent binary: /health and /outstations against the control
// protocol, an answer while a control request waits, and the status page as a browser renders it.
// The agent restores three outstations from a state file: 1 answers, 2 has nobody listening, 3
// connects but answers to another link address.
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "agent_with_sim.h"
#include "temp_file.h"

namespace {

using namespace agent_e2e;

constexpr const char* CHROMIUM = "/usr/bin/chromium";

class Monitor : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<test_support::TempDir>("monitor-e2e");
    const std::string state = *dir / "registry.json";
    sim = std::make_unique<sim_harness::SimProcess>(std::vector<std::string>{"--port-count", "2", "--quiet"});
    ASSERT_TRUE(sim->wait_for("^ready ")) << sim->transcript();
    ports = {sim->port(0), test_support::free_port(), sim->port(1)};
    std::ofstream(state) << "{\"next_oid\": 4, \"outstations\": [" << state_entry(1, ports[0]) << ", "
                         << state_entry(2, ports[1]) << ", " << state_entry(3, ports[2], 99) << "]}\n";
    start_agent({"-state", state, "-log", "quiet", "-http", "127.0.0.1:0"});
    const std::string marker = "http listening on 127.0.0.1 port ";
    const auto line = agent->wait_line([&](const std::string& l) { return l.starts_with(marker); }, 10s);
    ASSERT_TRUE(line);
    http_port = static_cast<uint16_t>(std::stoi(agent->line(*line).substr(marker.size())));
  }
  static void TearDownTestSuite() {
    stop();
    dir.reset();
  }

  static httplib::Result get(const std::string& path) {
    httplib::Client c("127.0.0.1", http_port);
    c.set_read_timeout(10, 0);
    return c.Get(path);
  }

  // Waits until outstation 1 reports online, as the control protocol says.
  static bool first_online() {
    for (int i = 0; i < 50; ++i) {
      if (ask(R"({"op": "health", "oid": 1})").find(R"("online": true)") != std::string::npos) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  static inline std::unique_ptr<test_support::TempDir> dir;
  static inline std::vector<uint16_t> ports;
  static inline uint16_t http_port = 0;
};

// Ages move between two readings; the endpoint's reply equals a control reply taken beside it.
TEST_F(Monitor, HealthIsTheControlReply) {
  ASSERT_TRUE(first_online());
  bool equal = false;
  std::string before, over_http, after;
  for (int i = 0; i < 10 && !equal; ++i) {
    before = ask(R"({"op": "health"})");
    auto res = get("/health");
    ASSERT_TRUE(res);
    over_http = res->body;
    after = ask(R"({"op": "health"})");
    equal = over_http == before || over_http == after;
  }
  EXPECT_TRUE(equal) << before << "\n" << over_http << "\n" << after;
}

TEST_F(Monitor, OutstationsAsRegistered) {
  auto res = get("/outstations");
  ASSERT_TRUE(res);
  std::string expected = R"({"outstations": [)";
  for (int i = 0; i < 3; ++i) {
    const std::string port = std::to_string(ports[i]);
    expected += (i ? ", " : "") + std::string(R"({"oid": )") + std::to_string(i + 1) + R"(, "endpoint": "127.0.0.1:)" +
                port + R"(", "ipaddr": "127.0.0.1", "ipport": )" + port + R"(, "outstation_addr": )" +
                (i == 2 ? "99" : "10") + R"(, "master_addr": 1})";
  }
  EXPECT_EQ(res->body, expected + "]}");
}

// An "add" holds the control thread for its 5-second settling wait; the endpoint answers meanwhile.
TEST_F(Monitor, AnswersWhileAnAddWaits) {
  test_support::ControlClient second(control_port, 10s);
  ASSERT_TRUE(second.connected);
  ASSERT_TRUE(second.request(add_request(test_support::free_port())));
  std::this_thread::sleep_for(500ms);
  for (const char* path : {"/health", "/metrics", "/outstations", "/"}) {
    const auto start = std::chrono::steady_clock::now();
    auto res = get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << path;
  }
  EXPECT_NE(second.reply(10s).value_or("").find(R"("oid": 4)"), std::string::npos);
  ask(R"({"op": "delete", "oid": 4})");
}

struct Row {
  std::string mark;        // the row's class: ok, stale, offline
  std::string state;       // the word in its state cell
  bool hidden = false;     // filtered out
  std::string responding;  // its responding cell
  std::string failure;     // its last channel failure cell
};

struct Page {
  std::map<int, Row> rows;
  std::string summary;
};

// The status page after its first refresh, as headless Chromium renders it.
Page render(uint16_t http_port, const std::string& fragment) {
  const test_support::TempDir profile("monitor-e2e-chromium");
  test_support::ChildProcess chromium(
      CHROMIUM, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile.path().string(), "--virtual-time-budget=3000", "--dump-dom",
                 "http://127.0.0.1:" + std::to_string(http_port) + "/" + fragment});
  // Standard output ends when the browser does.
  chromium.wait_line([](const std::string&) { return false; }, 60s);
  std::string dom;
  for (size_t i = 0; i < chromium.line_count(); ++i) dom += chromium.line(i) + "\n";
  Page page;
  const std::regex row(R"re(<tr data-oid="(\d+)" class="(\w*)"( hidden="")?>(.*?)</tr>)re");
  const std::regex state(R"re(<td data-key="state" class="state">(\w*)</td>)re");
  const std::regex responding(R"re(<td data-key="responding">(\w*)</td>)re");
  const std::regex failure(R"re(<td data-key="last_failure"[^>]*>([^<]*)</td>)re");
  for (std::sregex_iterator it(dom.begin(), dom.end(), row), end; it != end; ++it) {
    std::smatch cell;
    const std::string cells = (*it)[4];
    std::regex_search(cells, cell, state);
    Row& r = page.rows[std::stoi((*it)[1])];
    r.mark = (*it)[2];
    r.state = cell.size() > 1 ? cell[1].str() : "";
    r.hidden = (*it)[3].matched;
    if (std::regex_search(cells, cell, responding)) r.responding = cell[1];
    if (std::regex_search(cells, cell, failure)) r.failure = cell[1];
  }
  std::smatch summary;
  if (std::regex_search(dom, summary, std::regex(R"re(<p id="summary">([^<]*)</p>)re"))) page.summary = summary[1];
  return page;
}

TEST_F(Monitor, StatusPageInABrowser) {
  if (!std::filesystem::exists(CHROMIUM)) GTEST_SKIP() << CHROMIUM << " is not installed";
  ASSERT_TRUE(first_online());
  struct Case {
    std::string fragment;
    std::vector<int> shown;
  };
  // Each run costs seconds: the filter is one link as a browser encodes it, "state:offline <port
  // of 3>", a column match and a word that must both hold.
  const Case cases[] = {{"", {1, 2, 3}}, {"#filter=state%3Aoffline%20" + std::to_string(ports[2]), {3}}};
  for (const Case& c : cases) {
    const Page page = render(http_port, c.fragment);
    EXPECT_EQ(page.summary, "3 registered, 1 online, 2 stale") << c.fragment;
    ASSERT_EQ(page.rows.size(), 3u) << c.fragment;
    EXPECT_EQ(page.rows.at(1).mark, "ok");
    EXPECT_EQ(page.rows.at(1).state, "ok");
    for (int oid : {2, 3}) {
      EXPECT_EQ(page.rows.at(oid).mark, "offline") << oid;
      EXPECT_EQ(page.rows.at(oid).state, "offline") << oid;
    }
    // Nothing listens for 2; 3 is connected but answers to another link address.
    EXPECT_EQ(page.rows.at(1).failure, "");
    EXPECT_TRUE(page.rows.at(2).failure.starts_with("refused, ")) << page.rows.at(2).failure;
    EXPECT_EQ(page.rows.at(1).responding, "yes");
    EXPECT_EQ(page.rows.at(3).responding, "no");
    std::vector<int> shown;
    for (const auto& [oid, r] : page.rows) {
      if (!r.hidden) shown.push_back(oid);
    }
    EXPECT_EQ(shown, c.shown) << c.fragment;
  }
}

}  // namespace
