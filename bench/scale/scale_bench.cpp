// SPDX-License-Identifier: Apache-2.0
// One agent for many outstations: starts simulators for N outstations (several processes, so that
// none holds more than about 5,000 open files), writes a state file naming them all, starts the
// agent with it at the quiet log level (in its -concurrent mode) and measures start-up, memory, CPU at the agent's own
// scan periods and a client's round trips while the masters poll. Prints one summary table.
//
// Outstation 1 has 200 points of each kind (a 1,000-point "read" needs them); every other one has
// 100 points in a mix of kinds, variations and event classes.
//
// With the monitoring endpoint on, it also times GET /metrics and GET /health of all outstations,
// alone and while a control "add" waits its 5 seconds.
//
// Usage: bench_scale [--sizes 1000,10000] [--window SECONDS] [--agent BIN] [--sim BIN]
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <rapidjson/document.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/agent_processes.h"
#include "support/control_load.h"
#include "temp_file.h"

namespace {

using namespace bench;

// Outstations per simulator process: a listening socket and a connection each.
constexpr int PER_SIMULATOR = 2500;
// How long start-up may take before the run gives up waiting for all outstations.
constexpr auto ONLINE_LIMIT = std::chrono::seconds(300);
constexpr int ROUND_TRIPS = 21;
// Runs of 1.5 s that echo and agent each get on the control path.
constexpr int CONTROL_TURNS = 4;
// GETs of each kind made while one control "add" waits its 5 seconds.
constexpr int DURING_WAIT = 7;

const char* const MIXED_DATABASE = R"({
 "bi": [{"count": 15, "static": 1, "event": 2, "class": 1}, {"count": 15, "static": 2, "event": 1, "class": 2}],
 "dbi": [{"count": 10, "static": 2, "event": 1, "class": 3}],
 "c": [{"count": 8, "static": 1, "event": 1, "class": 2}, {"count": 7, "static": 5, "event": 5, "class": 3}],
 "fc": [{"count": 5, "static": 5, "event": 5, "class": 0}],
 "ai": [{"count": 10, "static": 1, "event": 1, "class": 1}, {"count": 10, "static": 5, "event": 7, "class": 2},
        {"count": 5, "static": 2, "event": 2, "class": 3}],
 "bo": [{"count": 5, "static": 2, "event": 1, "class": 1}],
 "ao": [{"count": 5, "static": 1, "event": 1, "class": 1}],
 "ti": [{"count": 5}]
})";

struct Options {
  std::vector<int> sizes{1000, 10000};
  double window_s = 120;
  std::string agent = AGENT_BIN;
  std::string sim = SIM_BIN;
};

struct Health {
  int listed = 0;
  int online = 0;
  int integrity_done = 0;
};

Health count_health(const std::string& reply) {
  rapidjson::Document doc;
  doc.Parse(reply.c_str());
  Health h;
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("params")) return h;
  const auto& listed = doc["params"]["Outstations"];
  for (auto it = listed.MemberBegin(); it != listed.MemberEnd(); ++it) {
    ++h.listed;
    if (it->value["online"].IsTrue()) ++h.online;
    if (!it->value["integrity_age_s"].IsNull()) ++h.integrity_done;
  }
  return h;
}

int count_present(const std::string& reply) {
  rapidjson::Document doc;
  doc.Parse(reply.c_str());
  int present = 0;
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("params")) return 0;
  for (auto g = doc["params"].MemberBegin(); g != doc["params"].MemberEnd(); ++g)
    for (auto p = g->value.MemberBegin(); p != g->value.MemberEnd(); ++p)
      if (p->value.IsObject() && p->value["present"].IsTrue()) ++present;
  return present;
}

std::string thousand_point_read() {
  std::string points;
  const std::pair<const char*, int> groups[] = {{"bi", 200}, {"ai", 200}, {"c", 200},
                                                {"fc", 200}, {"bo", 100}, {"ao", 100}};
  for (const auto& [group, count] : groups) {
    if (!points.empty()) points += ", ";
    points += std::string("\"") + group + "\": {";
    for (int i = 0; i < count; ++i) points += (i ? ", \"" : "\"") + std::to_string(i) + "\": 0";
    points += "}";
  }
  return R"({"op": "read", "oid": 1, "params": {"points": {)" + points + "}}}";
}

struct Row {
  int outstations = 0;
  std::optional<double> online_s;
  Health last_health;
  long rss_none_kib = 0;
  long rss_all_kib = 0;
  double cpu_avg = 0;
  double cpu_worst = 0;
  double read_ms = 0;
  int read_present = 0;
  double status_ms = 0;
  size_t status_bytes = 0;
  double health_ms = 0;
  double metrics_ms = 0;
  size_t metrics_bytes = 0;
  double http_health_ms = 0;
  double metrics_waiting_ms = 0;
  double http_health_waiting_ms = 0;
  double control_ratio_1 = 0;
  double control_ratio_64 = 0;
  // "health" of one oid while another client's 10-point write waits, median and 99th percentile.
  double waiting_health_ms = 0;
  double waiting_health_p99_ms = 0;
};

std::unique_ptr<Process> start_agent(const Options& o, const std::string& state, uint16_t& port,
                                     uint16_t* http_port = nullptr) {
  std::vector<std::string> args{o.agent,  "-ip", "127.0.0.1", "-p",    "0",
                                "-state", state, "-log",      "quiet", "-concurrent"};
  if (http_port) args.insert(args.end(), {"-http", "127.0.0.1:0"});
  auto agent = std::make_unique<Process>(args, state + ".out");
  const std::string output = agent->wait_for("\nlistening on", std::chrono::seconds(120));
  port = agent_port(output);
  if (http_port) *http_port = agent_port(output, true);
  return agent;
}

// The body of GET `path` on a fresh connection, read in large pieces as a scraper reads it (a
// client that reads a few KiB per call would measure itself); the time it took goes to `ms`.
std::string http_get(uint16_t port, const char* path, double* ms) {
  const auto start = Clock::now();
  const int fd = connect_loopback(port);
  if (fd < 0) die("connect to the monitoring endpoint");
  const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) die("send");
  std::string in;
  in.reserve(16 << 20);
  char buf[1 << 16];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) in.append(buf, static_cast<size_t>(n));
  ::close(fd);
  *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const size_t body = in.find("\r\n\r\n");
  if (!in.starts_with("HTTP/1.1 200") || body == std::string::npos) die(path);
  return in.substr(body + 4);
}

// Medians of GET /metrics and GET /health: alone, then while an "add" on a second control
// connection waits its 5 seconds (the GETs that end before its reply count).
void measure_http(Row& row, uint16_t control_port, uint16_t http_port) {
  std::vector<double> metrics_ms, health_ms;
  double ms = 0;
  for (int i = 0; i < ROUND_TRIPS; ++i) {
    row.metrics_bytes = http_get(http_port, "/metrics", &ms).size();
    metrics_ms.push_back(ms);
  }
  for (int i = 0; i < ROUND_TRIPS; ++i) {
    http_get(http_port, "/health", &ms);
    health_ms.push_back(ms);
  }
  row.metrics_ms = median(metrics_ms);
  row.http_health_ms = median(health_ms);

  metrics_ms.clear();
  health_ms.clear();
  std::atomic<bool> answered{false};
  std::thread adder([&] {
    Client waiting(control_port);
    const uint16_t nobody = test_support::free_port();
    waiting.ask(R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(nobody) +
                R"(, "outstation_addr": 10, "master_addr": 1}})");
    answered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the add is in its wait by now
  for (int i = 0; i < DURING_WAIT && !answered; ++i) {
    http_get(http_port, "/metrics", &ms);
    if (!answered) metrics_ms.push_back(ms);
    http_get(http_port, "/health", &ms);
    if (!answered) health_ms.push_back(ms);
  }
  adder.join();
  row.metrics_waiting_ms = metrics_ms.empty() ? NAN : median(metrics_ms);
  row.http_health_waiting_ms = health_ms.empty() ? NAN : median(health_ms);
}

Row measure(const Options& o, int n, const std::string& dir) {
  Row row;
  row.outstations = n;
  write_file(dir + "/mixed.json", MIXED_DATABASE);

  // Outstation 1 on a simulator of its own with the larger database.
  std::vector<std::unique_ptr<Process>> sims;
  sims.push_back(std::make_unique<Process>(std::vector<std::string>{o.sim, "--port", "0", "--points", "200", "--quiet"},
                                           dir + "/sim0.out"));
  for (int left = n - 1, i = 1; left > 0; left -= PER_SIMULATOR, ++i) {
    const int count = std::min(left, PER_SIMULATOR);
    sims.push_back(
        std::make_unique<Process>(std::vector<std::string>{o.sim, "--port", "0", "--port-count", std::to_string(count),
                                                           "--database", dir + "/mixed.json", "--quiet"},
                                  dir + "/sim" + std::to_string(i) + ".out"));
  }
  std::vector<uint16_t> ports;
  for (const auto& sim : sims) {
    const auto found = listening_ports(sim->wait_for("ready stations=", std::chrono::seconds(120)));
    ports.insert(ports.end(), found.begin(), found.end());
  }

  // The same agent with no outstations: its resident memory is the base.
  {
    write_file(dir + "/empty.json", "{\"next_oid\": 1, \"outstations\": []}\n");
    uint16_t port = 0;
    auto agent = start_agent(o, dir + "/empty.json", port);
    Client client(port);
    client.ask(R"({"op": "status"})");
    client.ask(R"({"op": "health"})");
    row.rss_none_kib = agent->rss_kib();
  }

  write_file(dir + "/state.json", state_file(ports));
  uint16_t port = 0, http_port = 0;
  auto agent = start_agent(o, dir + "/state.json", port, &http_port);
  Client client(port);
  std::fprintf(stderr, "%d outstations: agent serving after %.1f s\n", n,
               std::chrono::duration<double>(Clock::now() - agent->started).count());
  while (Clock::now() < agent->started + ONLINE_LIMIT) {
    row.last_health = count_health(client.ask(R"({"op": "health"})"));
    if (row.last_health.online == n && row.last_health.integrity_done == n) {
      row.online_s = std::chrono::duration<double>(Clock::now() - agent->started).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::fprintf(stderr, "%d outstations: %d online, %d with an integrity poll\n", n, row.last_health.online,
               row.last_health.integrity_done);

  // CPU at the scan periods, no client asking meanwhile.
  double worst = 0;
  const double first_ns = agent->cpu_ns();
  const auto window_start = Clock::now();
  double last_ns = first_ns;
  auto last = window_start;
  for (int s = 0; s < static_cast<int>(o.window_s); ++s) {
    std::this_thread::sleep_until(window_start + std::chrono::seconds(s + 1));
    const double ns = agent->cpu_ns();
    const auto now = Clock::now();
    worst = std::max(worst, (ns - last_ns) / std::chrono::duration<double, std::nano>(now - last).count());
    last_ns = ns;
    last = now;
  }
  row.cpu_avg = (last_ns - first_ns) / std::chrono::duration<double, std::nano>(last - window_start).count();
  row.cpu_worst = worst;
  row.rss_all_kib = agent->rss_kib();

  // A client's round trips while the masters keep polling.
  std::vector<double> read_ms, status_ms, health_ms;
  const std::string read = thousand_point_read();
  // Each kind in a run of its own, so that no round trip waits for the previous large reply to be
  // freed.
  double ms = 0;
  for (int i = 0; i < ROUND_TRIPS; ++i) {
    row.read_present = count_present(client.ask(read, &ms));
    read_ms.push_back(ms);
  }
  for (int i = 0; i < ROUND_TRIPS; ++i) {
    row.status_bytes = client.ask(R"({"op": "status"})", &ms).size() + 2;
    status_ms.push_back(ms);
  }
  for (int i = 0; i < ROUND_TRIPS; ++i) {
    client.ask(R"({"op": "health"})", &ms);
    health_ms.push_back(ms);
  }
  row.read_ms = median(read_ms);
  row.status_ms = median(status_ms);
  row.health_ms = median(health_ms);
  measure_http(row, port, http_port);

  const std::string small = "\x02{\"op\": \"health\", \"oid\": 1}\x03";
  EchoServer echo;
  // Echo and agent take turns and each keeps its best run: the machine's other load then weighs on
  // both alike. On two cores a round trip runs at one of two speeds, as the client and the server
  // happen to share a core or not, so each gets enough turns to meet the faster one.
  for (const int conns : {1, 64}) {
    const int depth = conns == 1 ? 16 : 4;
    double base = 0, got = 0, cpu_us = 0;
    for (int turn = 0; turn < CONTROL_TURNS; ++turn) {
      base = std::max(base, drive(echo.port, small, conns, depth, 1.5).rps);
      const double cpu_before = agent->cpu_ns();
      const auto started = Clock::now();
      const double rps = drive(port, small, conns, depth, 1.5).rps;
      // The agent's own CPU per request, warm-up included on both sides of the division.
      const double requests = rps * std::chrono::duration<double>(Clock::now() - started).count();
      if (rps > got) cpu_us = (agent->cpu_ns() - cpu_before) / 1000 / requests;
      got = std::max(got, rps);
    }
    std::fprintf(stderr,
                 "%d outstations, %d connections: agent %.0f, echo %.0f requests/s; agent CPU %.2f us/request\n", n,
                 conns, got, base, cpu_us);
    (conns == 1 ? row.control_ratio_1 : row.control_ratio_64) = got / base;
  }

  // One client writes 10 points in a loop (20 s a request, the agent's fixed wait per point) while
  // another asks "health" of one oid: what a waiting request costs the other clients.
  {
    std::atomic<bool> writing{true};
    std::thread writer([&] {
      Client commands(port);
      std::string write = R"({"op": "write", "oid": 1, "params": {"points": {"bo": {)";
      for (int i = 0; i < 10; ++i) write += (i ? ", \"" : "\"") + std::to_string(i) + "\": true";
      write += "}}}}";
      while (writing && commands.try_ask(write)) {
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> waiting_ms;
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < until) {
      client.ask(R"({"op": "health", "oid": 1})", &ms);
      waiting_ms.push_back(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    writing = false;
    row.waiting_health_ms = median(waiting_ms);
    row.waiting_health_p99_ms = percentile(waiting_ms, 0.99);
    std::fprintf(stderr, "%d outstations: health of one oid during a 10-point write: median %.3f ms, p99 %.3f ms\n", n,
                 row.waiting_health_ms, row.waiting_health_p99_ms);
    // The writer's request in progress ends with the agent.
    agent->stop();
    writer.join();
  }
  for (auto& sim : sims) sim->stop();
  return row;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const std::string v = argv[i + 1];
    if (a == "--sizes") {
      o.sizes.clear();
      std::istringstream list(v);
      std::string item;
      while (std::getline(list, item, ',')) o.sizes.push_back(std::atoi(item.c_str()));
    } else if (a == "--window") {
      o.window_s = std::atof(v.c_str());
    } else if (a == "--agent") {
      o.agent = v;
    } else if (a == "--sim") {
      o.sim = v;
    } else {
      std::fprintf(stderr, "usage: bench_scale [--sizes N,N] [--window SECONDS] [--agent BIN] [--sim BIN]\n");
      std::exit(2);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const Options o = parse(argc, argv);
  raise_open_files();
  const test_support::TempDir dir("bench-scale");

  std::vector<Row> rows;
  for (const int n : o.sizes) {
    // Each size in a folder of its own: no file of one run is read in the next.
    const auto folder = dir.path() / std::to_string(n);
    std::filesystem::create_directory(folder);
    rows.push_back(measure(o, n, folder.string()));
  }

  std::printf("\n%d cores, CPU window %.0f s, CPU as a share of one core\n",
              static_cast<int>(std::thread::hardware_concurrency()), o.window_s);
  std::printf("%-12s %10s %10s %11s %9s %9s %12s %10s %12s %10s %13s %22s\n", "outstations", "online s", "RSS MiB",
              "KiB/outst.", "CPU avg", "CPU max", "read1000 ms", "status ms", "status KiB", "health ms", "control/echo",
              "health in write ms p99");
  for (const Row& r : rows) {
    char online[32];
    if (r.online_s) std::snprintf(online, sizeof online, "%.1f", *r.online_s);
    else std::snprintf(online, sizeof online, "%d/%d", r.last_health.integrity_done, r.outstations);
    std::printf("%-12d %10s %10.1f %11.1f %8.1f%% %8.1f%% %12.2f %10.1f %12.0f %10.1f %6.2f / %4.2f %11.2f / %7.2f\n",
                r.outstations, online, r.rss_all_kib / 1024.0,
                static_cast<double>(r.rss_all_kib - r.rss_none_kib) / r.outstations, 100 * r.cpu_avg, 100 * r.cpu_worst,
                r.read_ms, r.status_ms, r.status_bytes / 1024.0, r.health_ms, r.control_ratio_1, r.control_ratio_64,
                r.waiting_health_ms, r.waiting_health_p99_ms);
    if (r.read_present != 1000) std::printf("  (the read found %d of its 1,000 points)\n", r.read_present);
  }
  std::printf(
      "goals: online <= 60 s, <= 24 KiB/outstation, CPU avg < 5%%, max <= 50%%, read < 1 ms, status < 50 ms, "
      "health < 200 ms, control/echo >= 0.7 (1 / 64 connections), health during a write p99 < 5 ms\n");

  std::printf("\nmonitoring endpoint, medians (while an \"add\" waits: %d GETs of each)\n", DURING_WAIT);
  std::printf("%-12s %11s %12s %11s %16s %15s %17s\n", "outstations", "metrics ms", "metrics KiB", "/health ms",
              "/health / health", "metrics ms (w)", "/health ms (w)");
  for (const Row& r : rows) {
    std::printf("%-12d %11.1f %12.0f %11.1f %16.2f %15.1f %17.1f\n", r.outstations, r.metrics_ms,
                r.metrics_bytes / 1024.0, r.http_health_ms, r.http_health_ms / r.health_ms, r.metrics_waiting_ms,
                r.http_health_waiting_ms);
  }
  std::printf(
      "goals: metrics of 10,000 < 100 ms, /health <= 2x the control health, both unchanged while a "
      "control request waits\n");
  return 0;
}
