// SPDX-License-Identifier: Apache-2.0
// What a big "read" costs against the smallest reply the agent gives ("status" with one outstation),
// measured in the same run, and what the point tables cost in memory per point. Then "health" with
// 1,000 and 10,000 registered outstations, and restoring 1,000 outstations from a state file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/agent.h"
#include "dnp3/master_harness.h"
#include "fake_stack.h"

namespace {

constexpr int READ_POINTS = 1000;
constexpr int TABLE_POINTS = 10000;
constexpr int DEFAULT_TRIM_THRESHOLD = 128 * 1024;

// An agent with outstation 1 whose analog table holds READ_POINTS online points. Reads never touch
// the master stack, so there is none.
struct ReadSetup {
  ReadSetup() {
    auto master = std::make_unique<Master>(std::shared_ptr<dnp3::IMaster>());
    for (int i = 0; i < READ_POINTS; ++i) {
      MasterHarness::tables(*master)->analog.put({{}, static_cast<uint16_t>(i), uint8_t{1}, 100.0 + i / 8.0});
    }
    agent.outstations().insert(1, std::move(master));
    read_text = R"({"op": "read", "oid": 1, "params": {"points": {"ai": {)";
    for (int i = 0; i < READ_POINTS; ++i) read_text += (i ? ", \"" : "\"") + std::to_string(i) + "\": 0";
    read_text += "}}}}";
  }
  Agent agent{Agent::WithoutServer{}};
  std::string read_text;
};

ReadSetup& setup() {
  static ReadSetup shared;
  return shared;
}

// Request text in, reply text out: parsing, the dispatcher, the operation and the JSON writer (not
// the console line).
void answer(benchmark::State& state, const std::string& text) {
  Agent& agent = setup().agent;
  for (auto _ : state) {
    Request request(text);
    request.set(agent.handle(request).take_reply());
    benchmark::DoNotOptimize(request.reply_text());
  }
}

void BM_StatusReply(benchmark::State& state) { answer(state, R"({"op": "status"})"); }
BENCHMARK(BM_StatusReply)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_Read1000PointsReply(benchmark::State& state) { answer(state, setup().read_text); }
BENCHMARK(BM_Read1000PointsReply)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// The same with glibc keeping freed heap instead of trimming it after every reply: the difference is
// page faults on memory handed back to the kernel and taken again.
void BM_Read1000PointsReplyUntrimmedHeap(benchmark::State& state) {
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  answer(state, setup().read_text);
  mallopt(M_TRIM_THRESHOLD, DEFAULT_TRIM_THRESHOLD);
}
BENCHMARK(BM_Read1000PointsReplyUntrimmedHeap)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// Bytes in use, from the heap and from separately mapped large blocks.
size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Heap bytes per point of one table filled with TABLE_POINTS points, the table's own slack and the
// allocator's overhead included.
template <class V, class Pick>
void table_memory(benchmark::State& state, Pick pick, V value) {
  for (auto _ : state) {
    PointTables tables;
    const size_t before = heap_in_use();
    auto& table = pick(tables);
    for (int i = 0; i < TABLE_POINTS; ++i) table.put({{}, static_cast<uint16_t>(i), uint8_t{1}, value});
    const size_t after = heap_in_use();
    state.counters["bytes_per_point"] = static_cast<double>(after - before) / TABLE_POINTS;
    state.counters["record_bytes"] = sizeof(typename std::remove_reference_t<decltype(table)>::Record);
  }
}

#define TABLE_MEMORY(kind, V, value)                                            \
  void BM_TableMemory_##kind(benchmark::State& state) {                         \
    table_memory<V>(                                                            \
        state, [](PointTables& t) -> PointTable<V>& { return t.kind; }, value); \
  }                                                                             \
  BENCHMARK(BM_TableMemory_##kind)->Iterations(3)->Unit(benchmark::kMillisecond)

TABLE_MEMORY(binary, bool, true);
TABLE_MEMORY(binary_output_status, bool, true);
TABLE_MEMORY(double_bit_binary, dnp3::DoubleBit, dnp3::DoubleBit::DETERMINED_ON);
TABLE_MEMORY(counter, uint32_t, 42u);
TABLE_MEMORY(frozen_counter, uint32_t, 42u);
TABLE_MEMORY(analog, double, 231.5);
TABLE_MEMORY(analog_output_status, double, 231.5);
TABLE_MEMORY(time_and_interval, TimeInterval, (TimeInterval{1700000000000, 5}));

// "health" over every registered outstation: one statistics snapshot and one entry per outstation.
// The stacks are fakes whose snapshot is a plain copy, so this is the agent's own cost (the real
// stack's snapshot is a handful of atomic loads more).
void BM_HealthReply(benchmark::State& state) {
  Agent agent{Agent::WithoutServer{}};
  const auto stack = std::make_shared<FakeStack>();
  stack->statistics.online = true;
  stack->statistics.numConnects = 1;
  stack->statistics.lastFragment = std::chrono::steady_clock::now();
  stack->statistics.lastIntegrity = stack->statistics.lastFragment;
  stack->statistics.lastIIN = dnp3::IINField{0, 0};
  for (int64_t oid = 1; oid <= state.range(0); ++oid) {
    agent.outstations().insert(oid, std::make_unique<Master>(stack, MasterAddress{"127.0.0.1", 20000, 10, 1, {}}));
  }
  for (auto _ : state) {
    Request request(R"({"op": "health"})");
    request.set(agent.handle(request).take_reply());
    benchmark::DoNotOptimize(request.reply_text());
  }
}
BENCHMARK(BM_HealthReply)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();

// Restoring 1,000 outstations from a state file: reading and checking it, and building every
// master on a real stack (channels to a port where nothing listens). The one 5-second settling wait
// is left out, and so is the console output of the builds.
void BM_Restore1000FromStateFile(benchmark::State& state) {
  constexpr int COUNT = 1000;
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "bench-agent-state.json";
  RegistryState listed{COUNT + 1, {}};
  for (int64_t oid = 1; oid <= COUNT; ++oid)
    listed.outstations.emplace_back(oid,
                                    OutstationDescription{MasterAddress{"127.0.0.1", 9, 10, 1, {}}, {}, std::nullopt});
  std::ofstream(path) << format_state(listed);
  // The builds' console lines go to /dev/null, not into the timing.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  for (auto _ : state) {
    auto agent = std::make_unique<Agent>(Agent::WithoutServer{}, AgentOptions{path.string()});
    agent->waits().by_hand = [](std::chrono::milliseconds) {};
    (void)agent->restore_outstations().take_reply();
    state.PauseTiming();  // shutting 1,000 channels down is not part of the restore
    agent.reset();
    state.ResumeTiming();
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(null);
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + ".lock");
}
BENCHMARK(BM_Restore1000FromStateFile)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
