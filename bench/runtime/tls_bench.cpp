// SPDX-License-Identifier: Apache-2.0
// The cost of TLS on the master's side: N masters polling 100 analog inputs by a class 0 scan every
// period, first over plain TCP and then over TLS (in turns, --rounds times), against simulators
// hosting N outstations; prints CPU seconds of this process per 100,000 points delivered for each
// and their ratio. Then the median time of a full TLS handshake on loopback (TLS 1.3 and TLS 1.2,
// ECDSA P-256 certificates made by openssl for the run) next to a TCP connect.
//
//   bench_tls [--masters N] [--seconds S] [--period-ms P] [--rounds R] [--samples K]
#include <sys/resource.h>
#include <unistd.h>

#include <openssl/ssl.h>
#include <algorithm>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "channel/tls_context.h"
#include "dnp3stack/dnp3.h"
#include "sim_process.h"
#include "support/master_load.h"
#include "temp_file.h"
#include "test_pki.h"

using namespace dnp3;
using Clock = std::chrono::steady_clock;

namespace {

// Compares the CPU cost of the same polling load over TCP and TLS, then times bare handshakes.
// Main makes the certificates, starts the simulators and calls cpu_per_100k for each transport in
// turn; the only difference between the calls is the function that adds a channel and the ports it
// gets. Each call builds its own manager and drops it on return, so the two loads don't overlap.
// g_points is shared by all calls and keeps growing, which is why a call works with differences.
// The handshakes come last and use asio directly, without a manager.
std::atomic<uint64_t> g_points{0};

// Counts the values without storing them, so that the handler adds little to the CPU time being
// compared.
class CountingHandler final : public ISOEHandler {
 public:
  void Process(const HeaderInfo&, const ICollection<Indexed<Analog>>& values) override {
    g_points.fetch_add(values.Count(), std::memory_order_relaxed);
  }
};

// Takes a copy to sort and returns the upper middle value for an even count, or 0 for no samples.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// With these defaults a window delivers about 100 masters * 100 points * 5 scans a second * 10 s =
// 500,000 points.
struct Settings {
  int masters = 100;
  int seconds = 10;
  int period_ms = 200;
  int rounds = 2;
  int samples = 200;
};

// CPU seconds per 100,000 points with every master on the channel `add` makes; 0 when start-up
// failed.
template <class AddChannel>
double cpu_per_100k(const Settings& s, const std::vector<uint16_t>& ports, AddChannel add) {
  // Declared before the manager and so destroyed after it, since the masters' application objects
  // refer to this counter.
  std::atomic<int> ready{0};
  // Taken anew in each call, so memory the process still holds from earlier rounds isn't charged
  // to this one.
  const double rss_start = bench::rss_kib();
  DNP3Manager manager(1, nullptr);
  MasterStackConfig config;
  config.link.LocalAddr = 1;
  config.link.RemoteAddr = 10;
  std::vector<std::shared_ptr<IChannel>> channels;
  std::vector<std::shared_ptr<IMaster>> masters;
  for (int i = 0; i < s.masters; ++i) {
    channels.push_back(add(manager, ports[static_cast<size_t>(i)]));
    masters.push_back(channels.back()->AddMaster("master", std::make_shared<CountingHandler>(),
                                                 std::make_shared<bench::CountingApp>(ready), config));
    masters.back()->Enable();
  }
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (ready.load() < s.masters && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ready.load() < s.masters) {
    std::fprintf(stderr, "only %d of %d masters finished start-up\n", ready.load(), s.masters);
    return 0;
  }
  std::vector<std::shared_ptr<IMasterScan>> scans;
  scans.reserve(masters.size());
  for (auto& m : masters)
    scans.push_back(m->AddClassScan(ClassField(ClassField::CLASS_0), TimeDuration::Milliseconds(s.period_ms)));
  // Lets the scans get going before the window opens; at 200 ms this leaves out about the first
  // five runs of each.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const uint64_t points0 = g_points.load();
  const double cpu0 = bench::cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(s.seconds));
  const double cpu = bench::cpu_seconds() - cpu0;
  const uint64_t points = g_points.load() - points0;
  // Memory is read here while the scans are still active, before the locals are destroyed.
  std::printf("  %llu points, %.2f s CPU, resident memory per master while polling %.1f KiB\n",
              static_cast<unsigned long long>(points), cpu, (bench::rss_kib() - rss_start) / s.masters);
  return points ? cpu / (static_cast<double>(points) / 1e5) : 0;
}

// Median microseconds of `samples` TCP connects, and of full handshakes after them.
std::pair<double, double> handshake_us(asio::ssl::context& context, uint16_t port, int samples) {
  asio::io_context io;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  std::vector<double> connect_us, handshake;
  for (int i = 0; i < samples; ++i) {
    // A new stream for each pass, as a TLS stream serves one connection and can't be reused for
    // another handshake.
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
    const auto t0 = Clock::now();
    asio::error_code ec;
    stream.lowest_layer().connect(endpoint, ec);
    const auto t1 = Clock::now();
    // Runs only after a good connect, so the single check of ec below covers both steps.
    if (!ec) stream.handshake(asio::ssl::stream_base::client, ec);
    const auto t2 = Clock::now();
    if (ec) {
      std::fprintf(stderr, "handshake failed: %s\n", ec.message().c_str());
      // Skips both lists, so connect and handshake times stay in pairs; the stream's destructor
      // closes the socket.
      continue;
    }
    connect_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    handshake.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    // Closes the socket without a TLS shutdown exchange; both times have been taken by then.
    stream.lowest_layer().close(ec);
  }
  return {median(connect_us), median(handshake)};
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    // Raises each value to at least 1, which also covers text that atoi turns into 0.
    const int v = std::max(1, std::atoi(argv[i + 1]));
    if (opt == "--masters") s.masters = v;
    else if (opt == "--seconds") s.seconds = v;
    else if (opt == "--period-ms") s.period_ms = v;
    else if (opt == "--rounds") s.rounds = v;
    else if (opt == "--samples") s.samples = v;
  }

  test_support::TestPki pki;
  pki.make_cert("master", "ca", "");
  pki.make_cert("outstation", "ca", "IP:127.0.0.1");
  const test_support::TempFile db("bench_tls_db", ".json");
  db.write(R"({"ai": [{"count": 100, "value": 12, "static": 1, "event": 1, "class": 0}]})");
  // Gives the simulators the same database and base options, so the TCP and TLS ones differ just
  // by what is passed in more.
  auto sim_args = [&](int count, std::vector<std::string> more) {
    std::vector<std::string> args{"--port-count", std::to_string(count), "--quiet", "--database", db.path()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::vector<std::string> tls_options{"--tls-cert", pki.cert("outstation"), "--tls-key", pki.key("outstation"),
                                             "--tls-ca",   pki.cert("ca")};
  auto tls12_options = tls_options;
  tls12_options.insert(tls12_options.end(), {"--tls-version", "1.2"});
  sim_harness::SimProcess plain_sim(sim_args(s.masters, {}));
  sim_harness::SimProcess tls_sim(sim_args(s.masters, tls_options));
  // One outstation is enough here, as this simulator serves the TLS 1.2 handshakes and no polling.
  sim_harness::SimProcess tls12_sim(sim_args(1, tls12_options));
  for (auto* sim : {&plain_sim, &tls_sim, &tls12_sim}) {
    if (!sim->wait_for("^ready", std::chrono::milliseconds(60000))) {
      std::fprintf(stderr, "simulator did not start\n%s", sim->transcript().c_str());
      return 1;
    }
  }
  std::vector<uint16_t> plain_ports, tls_ports;
  for (int i = 0; i < s.masters; ++i) {
    plain_ports.push_back(plain_sim.port(static_cast<size_t>(i)));
    tls_ports.push_back(tls_sim.port(static_cast<size_t>(i)));
  }

  // Used twice: for the channels of the polling masters and for the context of the bare
  // handshakes.
  TLSConfig tls;
  tls.caFile = pki.cert("ca");
  tls.certFile = pki.cert("master");
  tls.keyFile = pki.key("master");
  std::vector<double> plain_cost, tls_cost;
  std::printf("masters: %d, class 0 scan of 100 points every %d ms, window %d s, rounds %d\n", s.masters, s.period_ms,
              s.seconds, s.rounds);
  // TCP and TLS alternate within a round, so a slow change in the machine's load falls on both.
  for (int round = 0; round < s.rounds; ++round) {
    std::printf("round %d, TCP:\n", round + 1);
    plain_cost.push_back(cpu_per_100k(s, plain_ports, [](DNP3Manager& m, uint16_t port) {
      return m.AddTCPClient("tcp", levels::NOTHING, ChannelRetry::Default(), "127.0.0.1", "0.0.0.0", port, nullptr);
    }));
    std::printf("round %d, TLS:\n", round + 1);
    tls_cost.push_back(cpu_per_100k(s, tls_ports, [&](DNP3Manager& m, uint16_t port) {
      return m.AddTLSClient("tls", levels::NOTHING, ChannelRetry::Default(), "127.0.0.1", "0.0.0.0", port, tls,
                            nullptr);
    }));
  }
  // The best round of each: the least disturbed by the other people on a shared machine.
  const double plain = *std::min_element(plain_cost.begin(), plain_cost.end());
  const double secure = *std::min_element(tls_cost.begin(), tls_cost.end());
  // For example, 0.05 s for TCP and 0.08 s for TLS print as 1.60x; a TCP cost of 0 prints 0.00x
  // instead of dividing by it.
  std::printf("CPU per 100,000 points: TCP %.4f s, TLS %.4f s (%.2fx TCP)\n", plain, secure,
              plain > 0 ? secure / plain : 0.0);

  auto context = tls::make_client_context(tls);
  SSL_CTX_set_session_cache_mode(context->native_handle(), SSL_SESS_CACHE_OFF);  // every handshake in full
  // The managers of the polling rounds are gone by now, so no scans run beside these handshakes.
  // The same client context serves both calls; the version limit is set on the simulator's side.
  const auto [connect13, handshake13] = handshake_us(*context, tls_ports.back(), s.samples);
  const auto [connect12, handshake12] = handshake_us(*context, tls12_sim.port(0), s.samples);
  // Both runs time the same plain TCP connect, so the lower median is the one shown.
  std::printf("full handshake median on loopback: TLS 1.3 %.0f us, TLS 1.2 %.0f us (TCP connect %.0f us)\n",
              handshake13, handshake12, std::min(connect13, connect12));
  return 0;
}
