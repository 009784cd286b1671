// SPDX-License-Identifier: Apache-2.0
#include "monitor/control_metrics.h"

#include <algorithm>

// Counts control requests by operation, reply status and duration. op_index turns a request into a
// row number that record uses to update three tables, which cumulative_buckets and duration_sum_s
// read back as histogram figures. Each table cell is updated on its own, so a concurrent reader
// may see a request in one table and not yet in another.
size_t ControlMetrics::op_index(const Request& request) {
  constexpr size_t OTHER = OP_COUNT;
  if (!request.req || !request.req->is_object()) return OTHER;
  const json::Value* op = request.req->find("op");
  const OpRow* row = op && op->is_string() ? find_op(op->as_string()) : nullptr;
  return row ? static_cast<size_t>(row->op) : OTHER;
}

void ControlMetrics::record(size_t op, ReplyStatus status, std::chrono::nanoseconds took) {
  counts[op][static_cast<size_t>(status)].fetch_add(1, std::memory_order_relaxed);
  const double seconds = std::chrono::duration<double>(took).count();
  // Finds the first bound not below the duration: 0.3 s goes to index 4 (0.5), exactly 0.5 s too,
  // and 61 s to index 11, past every bound.
  const auto bucket = std::lower_bound(BUCKETS_S.begin(), BUCKETS_S.end(), seconds) - BUCKETS_S.begin();
  buckets[op][static_cast<size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
  // A negative duration adds 0, since the cast to unsigned would turn it into a huge sum.
  sum_ns[op].fetch_add(static_cast<uint64_t>(std::max<int64_t>(took.count(), 0)), std::memory_order_relaxed);
}

std::array<uint64_t, ControlMetrics::BUCKETS_S.size() + 1> ControlMetrics::cumulative_buckets(size_t op) const {
  std::array<uint64_t, BUCKETS_S.size() + 1> out{};
  uint64_t running = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    running += buckets[op][i].load(std::memory_order_relaxed);
    out[i] = running;
  }
  return out;
}

double ControlMetrics::duration_sum_s(size_t op) const {
  return static_cast<double>(sum_ns[op].load(std::memory_order_relaxed)) / 1e9;
}
