// SPDX-License-Identifier: Apache-2.0
// Decoding whole 2048-byte response fragments (pass 1 + pass 2) into collecting visitors, in points
// per second, and with event records taken on the way, next to a memcpy of the same bytes measured
// in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/response_parser.h"

using namespace dnp3;

namespace {

constexpr size_t FRAGMENT_SIZE = 2048;  // the master's receive limit

void put(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) out.push_back(b);
}

// Appends `count` objects of `size` bytes after a range header 0..count-1 (qualifier 0x01).
void range_header(std::vector<uint8_t>& out, uint8_t g, uint8_t v, uint16_t count, size_t size, uint8_t fill) {
  const uint16_t stop = count - 1;
  put(out, {g, v, 0x01, 0, 0, uint8_t(stop), uint8_t(stop >> 8)});
  for (uint16_t i = 0; i < count; ++i) {
    out.push_back(0x01);  // flags ONLINE
    for (size_t b = 1; b < size; ++b) out.push_back(uint8_t(fill + i + b));
  }
}

// One static object kind filling the fragment.
struct Fragment {
  std::vector<uint8_t> bytes;
  size_t points = 0;
};

Fragment static_fragment(uint8_t g, uint8_t v, size_t size) {
  Fragment f;
  const auto count = static_cast<uint16_t>((FRAGMENT_SIZE - 7) / size);
  range_header(f.bytes, g, v, count, size, 0x10);
  f.points = count;
  return f;
}

// Events as an outstation reports them: short runs of each type with 2-byte index prefixes.
Fragment event_fragment() {
  struct Kind {
    uint8_t g, v;
    size_t size;
  };
  const Kind kinds[] = {{2, 2, 7}, {32, 7, 11}, {22, 1, 5}, {4, 1, 1}, {32, 1, 5}, {11, 2, 7}, {23, 5, 11}, {42, 1, 5}};
  Fragment f;
  for (size_t k = 0;; k = (k + 1) % 8) {
    const Kind& kind = kinds[k];
    const size_t count = 8;
    if (f.bytes.size() + 5 + count * (2 + kind.size) > FRAGMENT_SIZE) break;
    put(f.bytes, {kind.g, kind.v, 0x28, uint8_t(count), 0});
    for (size_t i = 0; i < count; ++i) {
      const uint16_t index = uint16_t(f.points % 500);
      put(f.bytes, {uint8_t(index), uint8_t(index >> 8), 0x01});
      for (size_t b = 1; b < kind.size; ++b) f.bytes.push_back(uint8_t(i + b));
      ++f.points;
    }
  }
  return f;
}

// Collectors as an application writes them: final, storing each value by index.
template <class T>
struct Collector final : IVisitor<Indexed<T>> {
  std::vector<T> values = std::vector<T>(65536);
  void OnValue(const Indexed<T>& v) override { values[v.index] = v.value; }
};

class CollectingHandler final : public ISOEHandler {
 public:
  void Process(const HeaderInfo&, const ICollection<Indexed<Binary>>& c) override { c.Foreach(binary); }
  void Process(const HeaderInfo&, const ICollection<Indexed<DoubleBitBinary>>& c) override { c.Foreach(double_bit); }
  void Process(const HeaderInfo&, const ICollection<Indexed<Analog>>& c) override { c.Foreach(analog); }
  void Process(const HeaderInfo&, const ICollection<Indexed<Counter>>& c) override { c.Foreach(counter); }
  void Process(const HeaderInfo&, const ICollection<Indexed<FrozenCounter>>& c) override { c.Foreach(frozen); }
  void Process(const HeaderInfo&, const ICollection<Indexed<BinaryOutputStatus>>& c) override { c.Foreach(bos); }
  void Process(const HeaderInfo&, const ICollection<Indexed<AnalogOutputStatus>>& c) override { c.Foreach(aos); }

  Collector<Binary> binary;
  Collector<DoubleBitBinary> double_bit;
  Collector<Analog> analog;
  Collector<Counter> counter;
  Collector<FrozenCounter> frozen;
  Collector<BinaryOutputStatus> bos;
  Collector<AnalogOutputStatus> aos;
};

void decode(benchmark::State& state, const Fragment& f) {
  CollectingHandler handler;
  for (auto _ : state) {
    auto parsed = app::parse_response(f.bytes);
    if (!parsed) state.SkipWithError("fragment rejected");
    app::deliver(*parsed, handler);
    benchmark::ClobberMemory();
  }
  state.counters["points"] = static_cast<double>(f.points);
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(f.points), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

// The same with a record of each event object taken on the way, as the master session does.
void decode_with_records(benchmark::State& state, const Fragment& f) {
  CollectingHandler handler;
  std::vector<EventRecord> records;
  size_t taken = 0;
  for (auto _ : state) {
    records.clear();
    app::EventCapture capture{records, false, false};
    auto parsed = app::parse_response(f.bytes);
    if (!parsed) state.SkipWithError("fragment rejected");
    app::deliver(*parsed, handler, nullptr, &capture);
    taken = records.size();
    benchmark::ClobberMemory();
  }
  state.counters["records"] = static_cast<double>(taken);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_Memcpy2048(benchmark::State& state) {
  std::vector<uint8_t> src(FRAGMENT_SIZE, 0x5A), dst(FRAGMENT_SIZE);
  for (auto _ : state) {
    benchmark::DoNotOptimize(src.data());
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_Memcpy2048);

const Fragment ANALOGS = static_fragment(30, 1, 5);
const Fragment BINARIES = static_fragment(1, 2, 1);
const Fragment COUNTERS = static_fragment(20, 1, 5);
const Fragment EVENTS = event_fragment();

BENCHMARK_CAPTURE(decode, analogs_g30v1, ANALOGS);
BENCHMARK_CAPTURE(decode, binaries_g1v2, BINARIES);
BENCHMARK_CAPTURE(decode, counters_g20v1, COUNTERS);
BENCHMARK_CAPTURE(decode, event_mix, EVENTS);
BENCHMARK_CAPTURE(decode_with_records, event_mix, EVENTS);

// Prints, after the usual table, each decode's CPU time per fragment as a multiple of the memcpy's
// (CPU rather than wall time: these machines are shared).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto base = times_.find("BM_Memcpy2048");
    if (base == times_.end()) return;
    std::printf("\nper fragment, CPU time relative to a memcpy of 2048 bytes (%.1f ns):\n", base->second);
    for (const auto& [name, t] : times_) {
      if (name != base->first) std::printf("  %-28s %9.1f ns  x%.1f\n", name.c_str(), t, t / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
