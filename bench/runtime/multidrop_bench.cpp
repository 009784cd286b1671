// SPDX-License-Identifier: Apache-2.0
// Eight outstations on one simulated 9600 bit/s serial line (the simulator's --outstations behind a
// socat pseudo-terminal, its answers paced by the bitrate fault), each master scanning class 1
// every 20 s: how late each poll starts after it is due (a success plus the period), and the
// line's use as a share of its bit rate.
//
//   bench_multidrop [--outstations N] [--seconds S] [--baud B]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dnp3stack/dnp3.h"
#include "serial_bridge.h"
#include "sim_process.h"
#include "support/master_load.h"
#include "temp_file.h"

using namespace dnp3;
using Clock = std::chrono::steady_clock;

namespace {

// Measures how far polls slip behind schedule when several masters share one serial line. Main
// launches the simulator, bridges it to a pseudo-terminal, adds one master per outstation on that
// device and waits for start-up before it adds the scans. From then on task callbacks feed each
// master's Lateness, where a success sets the next due time and the next start is compared with
// it. Main sleeps through the window, then merges the values and turns the bridge's byte count
// into line use.
constexpr auto PERIOD = std::chrono::seconds(20);
constexpr double BITS_PER_CHAR = 10;  // start, 8 data bits, stop

// When each run of one master's class 1 scan started, against when it was due.
class Lateness final : public ITaskCallback {
 public:
  void OnStart() override {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // The first run has no due time yet, so it records nothing; values begin with the run after
    // the first success.
    if (due_) late_ms_.push_back(std::chrono::duration<double, std::milli>(now - *due_).count());
  }
  void OnComplete(TaskCompletion result) override {
    std::lock_guard lock(mutex_);
    // A failure leaves due_ as it was, so the next start is still measured from the last success
    // plus the period.
    if (result == TaskCompletion::SUCCESS) due_ = Clock::now() + PERIOD;
    else ++failures_;
  }
  // Returns a copy made under the lock, because scans are still running when main collects the
  // values.
  std::vector<double> late_ms() {
    std::lock_guard lock(mutex_);
    return late_ms_;
  }
  int failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  std::mutex mutex_;
  std::optional<Clock::time_point> due_;
  std::vector<double> late_ms_;
  int failures_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int outstations = 8;
  int seconds = 120;
  uint32_t baud = 9600;
  // Options are read in pairs: a last option without a value is ignored, and text that is no
  // number becomes 0 and is raised to the minimum.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--outstations") outstations = std::clamp(std::atoi(argv[i + 1]), 1, 200);
    else if (opt == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--baud") baud = static_cast<uint32_t>(std::max(300, std::atoi(argv[i + 1])));
  }
  if (!test_support::SerialBridge::available()) {
    std::fprintf(stderr, "socat is needed (scripts/install-deps)\n");
    return 1;
  }
  // Addresses start at 10, so 8 outstations give "10-17", the same range that RemoteAddr runs
  // through below.
  const std::string addresses = "10-" + std::to_string(9 + outstations);
  sim_harness::SimProcess sim(
      {"--port", "0", "--quiet", "--outstations", addresses, "--fault", "bitrate:" + std::to_string(baud)});
  if (!sim.wait_for("^ready", std::chrono::milliseconds(10000))) {
    std::fprintf(stderr, "simulator did not start\n%s", sim.transcript().c_str());
    return 1;
  }
  // Declared before the bridge, so the directory outlives the bridge whose device path lies in it.
  const test_support::TempDir dir("bench_multidrop");
  const std::string device = dir / "ttyLine";
  test_support::SerialBridge bridge(device, sim.port(0));

  DNP3Manager manager(1, nullptr);
  SerialSettings line;
  line.deviceName = device;
  line.baud = baud;
  std::atomic<int> ready{0};
  struct Rig {
    std::shared_ptr<IMaster> master;
    std::shared_ptr<Lateness> lateness = std::make_shared<Lateness>();
    std::shared_ptr<IMasterScan> scan;
  };
  std::vector<Rig> rigs(static_cast<size_t>(outstations));
  for (int i = 0; i < outstations; ++i) {
    MasterStackConfig config;
    config.link.LocalAddr = 1;
    config.link.RemoteAddr = static_cast<uint16_t>(10 + i);
    config.master.responseTimeout = TimeDuration::Seconds(5);
    auto channel = manager.AddSerial("line", levels::NOTHING, ChannelRetry::Default(), line, nullptr);
    auto& rig = rigs[static_cast<size_t>(i)];
    rig.master =
        channel->AddMaster("m", std::make_shared<ISOEHandler>(), std::make_shared<bench::CountingApp>(ready), config);
    rig.master->Enable();
  }
  const auto start_up = Clock::now();
  // Gives up after 120 s without ending the run; the start-up line then shows how many masters
  // were ready.
  while (ready.load() < outstations && Clock::now() - start_up < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double start_up_s = std::chrono::duration<double>(Clock::now() - start_up).count();
  // Scans spread over the period, as the agent spreads its outstations' first runs.
  for (int i = 0; i < outstations; ++i) {
    auto& rig = rigs[static_cast<size_t>(i)];
    // With 8 outstations the first runs are 20000 * i / 8 ms apart: 0, 2500, 5000 and so on up to
    // 17500 ms.
    const auto phase = TimeDuration::Milliseconds(
        std::chrono::duration_cast<std::chrono::milliseconds>(PERIOD).count() * i / outstations);
    // The scan period has to equal PERIOD, since Lateness works out the due time from that
    // constant.
    rig.scan = rig.master->AddClassScan(ClassField(ClassField::CLASS_1), TimeDuration::Seconds(20), phase,
                                        TaskConfig::With(rig.lateness));
  }
  // Taken after start-up, so the bytes of the integrity polls stay out of the line use.
  const uint64_t bytes0 = bridge.bytes_carried();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const uint64_t bytes = bridge.bytes_carried() - bytes0;

  std::vector<double> late;
  int failures = 0;
  for (auto& rig : rigs) {
    const auto l = rig.lateness->late_ms();
    late.insert(late.end(), l.begin(), l.end());
    failures += rig.lateness->failures();
  }
  std::sort(late.begin(), late.end());
  // The index is cut to a whole number: with 48 values the median is 0.5 * 47 = 23.5, so late[23],
  // and pct(1.0) is the last one. An empty list gives 0.
  const auto pct = [&](double q) { return late.empty() ? 0.0 : late[static_cast<size_t>(q * (late.size() - 1))]; };
  std::printf("channel: serial %u bit/s, %d outstations on one line, class 1 every %lld s\n", baud, outstations,
              static_cast<long long>(PERIOD.count()));
  std::printf("start-up: all %d integrity polls done in %.1f s (%d of %d)\n", outstations, start_up_s, ready.load(),
              outstations);
  std::printf("polls measured: %zu over %.0f s, failed: %d\n", late.size(), wall, failures);
  std::printf("poll start after due: median %.0f ms, 95th %.0f ms, max %.0f ms (goal: max under 2000 ms)\n", pct(0.5),
              pct(0.95), pct(1.0));
  // For example, 57,600 bytes in 120 s at 9600 bit/s are 576,000 of 1,152,000 possible bits, or
  // 50%.
  std::printf("line use: %llu bytes both ways, %.1f%% of the line's bit rate\n", static_cast<unsigned long long>(bytes),
              100.0 * static_cast<double>(bytes) * BITS_PER_CHAR / (static_cast<double>(baud) * wall));
  return 0;
}
