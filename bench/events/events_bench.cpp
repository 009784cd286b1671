// SPDX-License-Identifier: Apache-2.0
// Event records, end to end: what storing a record costs the agent, how fast an avalanche of events
// from many outstations is stored, how long "events" of 10,000 records takes, and how late a
// subscriber's frames leave. Prints one table.
//
//   1. The store alone, in this process: records appended in fragment-sized batches per second of
//      CPU, and the heap each retained record takes.
//   2. The avalanche: simulators for N outstations (restored from a state file, so the agent
//      builds them all at once), each given E events at one instant; from the command that queues
//      them to the moment every outstation's last record can be read: records per second, and the
//      agent's CPU per 100,000 records (decoding the fragments included, and the polls of this
//      driver, about N small requests a tenth of a second).
//   3. "events" of 10,000 records of one outstation: reply time (median of 21) and size.
//   4. A subscriber while one outstation reports R records a second: the delay from the agent
//      taking the fragment ("received", its clock in ms) to the frame arriving here, median and
//      99th percentile. "received" is whole milliseconds, cut down: the delay reads up to 1 ms high.
//   5. Durable records (-events FILE), in this process on a file in the temporary folder ($TMPDIR,
//      which must be on the disk to be measured): D outstations each with one full fragment's
//      records in the writer's queue at a time, as held CONFIRMs make it (the next fragment of an
//      outstation comes once the last one's CONFIRM is released), for 2 s per synchronous mode:
//      records committed per second, and the CONFIRM delay the commit adds (queued to released),
//      median and 99th percentile.
//
// Usage: bench_events [--outstations N] [--events E] [--rate R] [--seconds S] [--durable D]
//                     [--part all|durable] [--agent-events on|off] [--agent BIN] [--sim BIN]
//
// With --agent-events on, the agent of 2 to 4 keeps its records durably too (-events FILE): its
// avalanche then measures records committed, each fragment's CONFIRM held until its commit.
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "console/console.h"
#include "records/event_store.h"
#include "records/event_writer.h"
#include "support/agent_processes.h"
#include "temp_file.h"

namespace {

using namespace bench;

// Outstations per simulator process: a listening socket and a connection each.
constexpr int PER_SIMULATOR = 2500;
constexpr auto ONLINE_LIMIT = std::chrono::seconds(300);
constexpr auto AVALANCHE_LIMIT = std::chrono::seconds(600);
constexpr int ROUND_TRIPS = 21;
constexpr int BIG_READ = 10000;
// Events in one command line of a simulator.
constexpr int PER_LINE = 1000;
// Records appended in the in-process run, in batches the size of a full fragment of g32v1 events.
constexpr size_t STORE_RECORDS = 2'000'000;
constexpr size_t STORE_BATCH = 200;

struct Options {
  int outstations = 1000;
  int events = 1000;
  int rate = 1000;
  double seconds = 5;
  int durable = 10;
  bool durable_only = false;  // --part durable: measure 5 alone
  bool agent_events = false;  // --agent-events on: 2 to 4 with the agent's -events FILE
  std::string agent = AGENT_BIN;
  std::string sim = SIM_BIN;
};

double thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double now_ms_since_epoch() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct StoreRow {
  double records_per_cpu_s = 0;
  double bytes_per_record = 0;
  double events_op_ms = 0;  // "events" of 10,000 records handled in this process, no socket
};

// The agent's own share of an "events" reply of 10,000 records: the copy under the lock and the
// reply text, without the transport.
double measure_events_op() {
  Agent agent(Agent::WithoutServer{});
  agent.outstations().insert(1, std::make_unique<Master>(std::shared_ptr<dnp3::IMaster>()));
  agent.records().open(1);
  std::vector<dnp3::EventRecord> batch(STORE_BATCH);
  for (size_t i = 0; i < batch.size(); ++i) {
    batch[i].kind = dnp3::PointKind::ANALOG;
    batch[i].value = 100.25 + static_cast<double>(i);
    batch[i].time = 1'700'000'000'000 + i;
    batch[i].timeQuality = dnp3::EventTimeQuality::SYNCHRONIZED;
  }
  for (size_t added = 0; added < BIG_READ; added += STORE_BATCH)
    agent.records().memory().append(1, dnp3::EventBatch{batch, false, false}, 1'700'000'000'000);
  std::vector<double> ms;
  for (int i = 0; i < ROUND_TRIPS; ++i) {
    Request request(R"({"op": "events", "oid": 1, "params": {"limit": 10000}})");
    const auto start = Clock::now();
    agent.req_handler(request);
    std::string out;
    request.write_reply(out);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median(ms);
}

StoreRow measure_store() {
  StoreRow row;
  std::vector<dnp3::EventRecord> batch(STORE_BATCH);
  for (size_t i = 0; i < batch.size(); ++i) {
    batch[i].kind = dnp3::PointKind::ANALOG;
    batch[i].index = static_cast<uint16_t>(i);
    batch[i].value = static_cast<double>(i);
    batch[i].time = 1'700'000'000'000 + i;
    batch[i].timeQuality = dnp3::EventTimeQuality::SYNCHRONIZED;
  }
  const size_t heap_before = mallinfo2().uordblks;
  {
    // Room for all of them: nothing is dropped, so the heap counts retained records only.
    EventStore store(STORE_RECORDS * sizeof(StoredEvent) * 2, 1);
    for (int64_t oid = 1; oid <= 10; ++oid) store.open(oid);
    const double start = thread_cpu_s();
    for (size_t added = 0; added < STORE_RECORDS; added += STORE_BATCH) {
      store.append(static_cast<int64_t>(1 + (added / STORE_BATCH) % 10), dnp3::EventBatch{batch, false, false},
                   1'700'000'000'000);
    }
    row.records_per_cpu_s = static_cast<double>(STORE_RECORDS) / (thread_cpu_s() - start);
    row.bytes_per_record =
        static_cast<double>(mallinfo2().uordblks - heap_before) / static_cast<double>(store.retained());
  }
  return row;
}

struct DurableRow {
  double records_per_s = 0;
  double delay_median_ms = 0;
  double delay_p99_ms = 0;
};

// A held CONFIRM whose release queues the outstation's next fragment (on the writer's thread).
struct ChainedHold : dnp3::IConfirmHold {
  std::function<void()> released;
  void Release(std::function<void(bool)>) override { released(); }
};

DurableRow measure_durable(const std::string& dir, int outstations, DbSync sync) {
  constexpr auto RUN = std::chrono::seconds(2);
  std::vector<StoredEvent> fragment(STORE_BATCH);
  for (size_t i = 0; i < fragment.size(); ++i) {
    fragment[i].kind = StoredEvent::Kind::AI;
    fragment[i].index = static_cast<uint16_t>(i);
    fragment[i].value = static_cast<double>(i);
    fragment[i].time = 1'700'000'000'000 + i;
    fragment[i].received = 1'700'000'000'000;
  }
  const std::string file = dir + (sync == DbSync::FULL ? "/full.db" : "/normal.db");
  WriterOptions options;
  options.keep = std::chrono::hours(24 * 365 * 100);  // records stamped in 2023 are kept
  EventWriter writer(EventDb::open_writer(file, 1, sync), options);
  std::mutex lock;
  std::vector<double> delays;
  std::vector<uint64_t> next_seq(static_cast<size_t>(outstations) + 1, 1);
  uint64_t committed = 0;
  const auto start = Clock::now();
  const auto end = start + RUN;
  std::function<void(int64_t)> queue = [&](int64_t oid) {
    auto hold = std::make_shared<ChainedHold>();
    const auto queued = Clock::now();
    hold->released = [&, oid, queued] {
      const auto now = Clock::now();
      {
        std::lock_guard<std::mutex> guard(lock);
        delays.push_back(std::chrono::duration<double, std::milli>(now - queued).count());
        committed += STORE_BATCH;
      }
      if (now < end) queue(oid);
    };
    uint64_t& seq = next_seq[static_cast<size_t>(oid)];
    writer.enqueue({oid, seq, fragment, std::move(hold), {}, {}});
    seq += STORE_BATCH;
  };
  for (int64_t oid = 1; oid <= outstations; ++oid) queue(oid);
  std::this_thread::sleep_until(end);
  writer.flush();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::lock_guard<std::mutex> guard(lock);
  return {static_cast<double>(committed) / seconds, median(delays), percentile(delays, 0.99)};
}

// The number after `"name": ` in `text`, or -1.
long long number_after(const std::string& text, const std::string& name, size_t from = 0) {
  const std::string key = "\"" + name + "\": ";
  const size_t at = text.find(key, from);
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

// The newest seq of `oid`, read page by page.
long long newest_seq(Client& client, int oid) {
  long long next = 0;
  for (;;) {
    const long long further =
        number_after(client.ask(R"({"op": "events", "oid": )" + std::to_string(oid) +
                                R"(, "params": {"limit": 10000, "after": )" + std::to_string(next) + "}}"),
                     "next");
    if (further <= next) return next;
    next = further;
  }
}

// `count` events on the simulator's stations (one station with `station`), as lines of commands.
void queue_events(const Process& sim, int count, const std::string& station, int& value) {
  for (int done = 0; done < count;) {
    std::string line;
    for (int i = 0; i < PER_LINE && done < count; ++i, ++done)
      line += (i ? ";" : "") + station + "set ai 1 " + std::to_string(++value);
    sim.send(line);
  }
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Row {
  StoreRow store;
  double avalanche_s = 0;
  double records_per_s = 0;
  double cpu_ms_per_100k = 0;
  double records_per_agent_cpu_s = 0;
  double events_ms = 0;
  size_t events_bytes = 0;
  double delay_median_ms = 0;
  double delay_p99_ms = 0;
  size_t delays = 0;
  long rss_kib = 0;
  DurableRow normal;
  DurableRow full;
};

void measure_agent(const Options& o, const std::string& dir, Row& row) {
  std::vector<std::unique_ptr<Process>> sims;
  for (int left = o.outstations, i = 0; left > 0; left -= PER_SIMULATOR, ++i) {
    const int count = std::min(left, PER_SIMULATOR);
    // Room for every event at once: none is lost to the outstation's own buffer.
    sims.push_back(std::make_unique<Process>(
        std::vector<std::string>{o.sim, "--port", "0", "--port-count", std::to_string(count), "--event-buffer",
                                 std::to_string(std::max(o.events, BIG_READ) * 2), "--quiet"},
        dir + "/sim" + std::to_string(i) + ".out", true));
  }
  std::vector<uint16_t> ports;
  for (const auto& sim : sims) {
    const auto found = listening_ports(sim->wait_for("ready stations=", std::chrono::seconds(120)));
    ports.insert(ports.end(), found.begin(), found.end());
  }
  write_file(dir + "/state.json", state_file(ports));
  std::vector<std::string> agent_args{o.agent, "-ip",  "127.0.0.1", "-p", "0", "-state", dir + "/state.json",
                                      "-log",  "quiet"};
  if (o.agent_events) agent_args.insert(agent_args.end(), {"-events", dir + "/events.db"});
  Process agent(agent_args, dir + "/agent.out");
  const uint16_t port = agent_port(agent.wait_for("\nlistening on", std::chrono::seconds(120)));
  Client client(port);
  while (Clock::now() < agent.started + ONLINE_LIMIT) {
    const std::string health = client.ask(R"({"op": "health"})");
    if (count_of(health, "\"online\": true") == static_cast<size_t>(o.outstations)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // Unsolicited reporting enabled everywhere before the events come.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<long long> last(static_cast<size_t>(o.outstations) + 1);
  for (int oid = 1; oid <= o.outstations; ++oid) last[static_cast<size_t>(oid)] = newest_seq(client, oid);

  // The avalanche.
  int value = 0;
  const double cpu_before = agent.cpu_ns();
  const auto start = Clock::now();
  for (const auto& sim : sims) queue_events(*sim, o.events, "", value);
  std::vector<int> waiting;
  for (int oid = 1; oid <= o.outstations; ++oid) waiting.push_back(oid);
  while (!waiting.empty() && Clock::now() < start + AVALANCHE_LIMIT) {
    std::vector<int> still;
    for (const int oid : waiting) {
      const long long wanted = last[static_cast<size_t>(oid)] + o.events;
      const std::string reply = client.ask(R"({"op": "events", "oid": )" + std::to_string(oid) +
                                           R"(, "params": {"limit": 1, "after": )" + std::to_string(wanted - 1) + "}}");
      if (number_after(reply, "seq") != wanted) still.push_back(oid);
    }
    waiting.swap(still);
    if (!waiting.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu_s = (agent.cpu_ns() - cpu_before) * 1e-9;
  const double records = static_cast<double>(o.outstations) * o.events;
  if (!waiting.empty()) std::fprintf(stderr, "%zu outstations did not get all their records\n", waiting.size());
  row.avalanche_s = seconds;
  row.records_per_s = records / seconds;
  row.cpu_ms_per_100k = cpu_s * 1e3 / records * 1e5;
  row.records_per_agent_cpu_s = records / cpu_s;
  row.rss_kib = agent.rss_kib();
  std::fprintf(stderr, "avalanche: %.0f records in %.2f s\n", records, seconds);

  // "events" of 10,000 records of outstation 1 (station 0 of the first simulator).
  const long long from = newest_seq(client, 1);
  queue_events(*sims[0], BIG_READ, "@0 ", value);
  while (newest_seq(client, 1) < from + BIG_READ) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> ms_list;
  const std::string big =
      R"({"op": "events", "oid": 1, "params": {"limit": 10000, "after": )" + std::to_string(from) + "}}";
  for (int i = 0; i < ROUND_TRIPS; ++i) {
    double ms = 0;
    row.events_bytes = client.ask(big, &ms).size() + 2;
    ms_list.push_back(ms);
  }
  row.events_ms = median(ms_list);

  // A subscriber of outstation 1 while it reports `rate` records a second.
  Client subscriber(port);
  subscriber.ask(R"({"op": "subscribe", "params": {"oids": [1]}})");
  std::vector<double> delays;
  std::thread feeder([&] {
    const auto begin = Clock::now();
    const int total = static_cast<int>(o.rate * o.seconds);
    int feed_value = 0;
    for (int i = 0; i < total; ++i) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(static_cast<int64_t>(1e6 * i / o.rate)));
      sims[0]->send("@0 set ai 2 " + std::to_string(++feed_value));
    }
  });
  const int expected = static_cast<int>(o.rate * o.seconds);
  while (static_cast<int>(delays.size()) < expected) {
    const auto frame = subscriber.next_frame();
    if (!frame) break;
    const double arrived = now_ms_since_epoch();
    const long long received = number_after(*frame, "received");
    if (received > 0) delays.push_back(arrived - static_cast<double>(received));
  }
  feeder.join();
  row.delays = delays.size();
  row.delay_median_ms = median(delays);
  row.delay_p99_ms = percentile(delays, 0.99);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const std::string v = argv[i + 1];
    if (a == "--outstations") o.outstations = std::max(1, std::atoi(v.c_str()));
    else if (a == "--events") o.events = std::max(1, std::atoi(v.c_str()));
    else if (a == "--rate") o.rate = std::max(1, std::atoi(v.c_str()));
    else if (a == "--durable") o.durable = std::max(1, std::atoi(v.c_str()));
    else if (a == "--part" && (v == "all" || v == "durable")) o.durable_only = v == "durable";
    else if (a == "--agent-events" && (v == "on" || v == "off")) o.agent_events = v == "on";
    else if (a == "--seconds") o.seconds = std::max(0.1, std::atof(v.c_str()));
    else if (a == "--agent") o.agent = v;
    else if (a == "--sim") o.sim = v;
    else {
      std::fprintf(stderr,
                   "usage: bench_events [--outstations N] [--events E] [--rate R] [--seconds S] [--durable D] "
                   "[--part all|durable] [--agent-events on|off] [--agent BIN] [--sim BIN]\n");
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
  // As the agent's own start-up does (main.cpp): the in-process reply is measured on a kept heap.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  console::set_level(console::Level::QUIET);
  const test_support::TempDir dir("bench-events");
  Row row;
  row.normal = measure_durable(dir.path().string(), o.durable, DbSync::NORMAL);
  row.full = measure_durable(dir.path().string(), o.durable, DbSync::FULL);
  const auto print_durable = [&] {
    std::printf("durable records: %d outstations, one fragment of %zu records each in the queue\n", o.durable,
                STORE_BATCH);
    for (const auto& [name, d] : {std::pair{"NORMAL", row.normal}, std::pair{"FULL", row.full}}) {
      const std::string head = std::string("durable ") + name + ": ";
      const bool goal = name == std::string("NORMAL");
      std::printf("%-44s %14.0f %s\n", (head + "records committed / s").c_str(), d.records_per_s,
                  goal ? ">= 150,000" : "");
      std::printf("%-44s %14.2f\n", (head + "confirm delay ms, median").c_str(), d.delay_median_ms);
      std::printf("%-44s %14.2f %s\n", (head + "confirm delay ms, p99").c_str(), d.delay_p99_ms, goal ? "< 50" : "");
    }
  };
  if (o.durable_only) {
    print_durable();
    return 0;
  }
  row.store = measure_store();
  row.store.events_op_ms = measure_events_op();
  measure_agent(o, dir.path().string(), row);

  std::printf("\n%d cores; %d outstations x %d events; subscriber at %d records/s for %.0f s; agent %s\n",
              static_cast<int>(std::thread::hardware_concurrency()), o.outstations, o.events, o.rate, o.seconds,
              o.agent_events ? "with -events FILE" : "in memory only");
  std::printf("%-44s %14s %s\n", "measure", "value", "goal");
  std::printf("%-44s %14.0f %s\n", "store alone: records / s of CPU", row.store.records_per_cpu_s, ">= 1,000,000");
  std::printf("%-44s %14.1f %s\n", "store alone: heap bytes / retained record", row.store.bytes_per_record, "<= 48");
  std::printf("%-44s %14.2f\n", "avalanche: first command to last record, s", row.avalanche_s);
  std::printf("%-44s %14.0f\n", "avalanche: records / s", row.records_per_s);
  std::printf("%-44s %14.0f %s\n", "avalanche: records / s of agent CPU", row.records_per_agent_cpu_s,
              "(all of the agent: link, parsing, store)");
  std::printf("%-44s %14.1f\n", "avalanche: agent CPU ms / 100,000 records", row.cpu_ms_per_100k);
  std::printf("%-44s %14.1f\n", "agent RSS after the avalanche, MiB", row.rss_kib / 1024.0);
  std::printf("%-44s %14.2f %s\n", "\"events\" of 10,000 records, ms (median)", row.events_ms, "< 20");
  std::printf("%-44s %14.0f\n", "\"events\" of 10,000 records, KiB", row.events_bytes / 1024.0);
  std::printf("%-44s %14.2f\n", "\"events\" of 10,000, in-process (no socket), ms", row.store.events_op_ms);
  std::printf("%-44s %14.2f\n", "subscriber delay, ms (median)", row.delay_median_ms);
  std::printf("%-44s %14.2f %s\n", "subscriber delay, ms (p99)", row.delay_p99_ms, "< 5");
  print_durable();
  if (row.delays < static_cast<size_t>(o.rate * o.seconds))
    std::printf("  (the subscriber saw %zu of %d frames)\n", row.delays, static_cast<int>(o.rate * o.seconds));
  return 0;
}
