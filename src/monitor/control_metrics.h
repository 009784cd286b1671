// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the control server has done, counted where it happens (the control thread) and read by the
// monitoring endpoint (its own thread): every figure is an atomic of its own, read relaxed.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/op_table.h"
#include "server/request.h"

class ControlMetrics {
 public:
  // The "op" label: the operation names of the dispatcher's table, then "other" for anything a
  // client makes up, so that the label set stays this size whatever is sent.
  static constexpr std::array<std::string_view, OP_COUNT + 1> OPS = [] {
    std::array<std::string_view, OP_COUNT + 1> labels{};
    for (size_t i = 0; i < OP_COUNT; ++i) labels[i] = OPERATIONS[i].name;
    labels[OP_COUNT] = "other";
    return labels;
  }();
  // Upper bounds of the duration histogram, in seconds: reads take microseconds, an add 5 s, a
  // write 2 s per point.
  static constexpr std::array<double, 11> BUCKETS_S = {0.0001, 0.001, 0.01, 0.1, 0.5, 1, 2.5, 5, 10, 30, 60};

  // The index into OPS of a request's "op" (absent, not a text or unknown: "other").
  static size_t op_index(const Request& request);

  void record(size_t op, ReplyStatus status, std::chrono::nanoseconds took);
  void set_connections(size_t open) { connections.store(open, std::memory_order_relaxed); }
  // One commanded point ("write" or "operate") ended as `result`, an index into the results of
  // "operate" (SUCCESS, REFUSED, FAILED, UNKNOWN, SENT, NOT_SENT, NOT_ONLINE, INVALID).
  static constexpr size_t COMMAND_RESULTS = 8;
  void record_command(size_t result) {
    if (result < COMMAND_RESULTS) commands[result].fetch_add(1, std::memory_order_relaxed);
  }
  uint64_t command_results(size_t result) const { return commands[result].load(std::memory_order_relaxed); }

  uint64_t requests(size_t op, ReplyStatus status) const {
    return counts[op][static_cast<size_t>(status)].load(std::memory_order_relaxed);
  }
  // Requests of `op` that took at most BUCKETS_S[bucket]; bucket BUCKETS_S.size() is all of them.
  // Each figure is read once, so the buckets of one reading always rise.
  std::array<uint64_t, BUCKETS_S.size() + 1> cumulative_buckets(size_t op) const;
  double duration_sum_s(size_t op) const;
  uint64_t open_connections() const { return connections.load(std::memory_order_relaxed); }

 private:
  std::array<std::array<std::atomic<uint64_t>, REPLY_STATUSES>, OPS.size()> counts{};
  // Per op, the requests that fell in each bucket and not in the one before; the last is past
  // every bound.
  std::array<std::array<std::atomic<uint64_t>, BUCKETS_S.size() + 1>, OPS.size()> buckets{};
  std::array<std::atomic<uint64_t>, OPS.size()> sum_ns{};
  std::atomic<uint64_t> connections{0};
  std::array<std::atomic<uint64_t>, COMMAND_RESULTS> commands{};
};
