// SPDX-License-Identifier: Apache-2.0
#pragma once
// A map from point index to the newest record, stored as one vector sorted by index: no per-point
// allocation and half the memory of a node-based map, and outstations report indices mostly in
// ascending order, so filing a scan is an append.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dnp3/point_record.h"

template <class V>
class PointTable {
 public:
  using Record = PointRecord<V>;

  // Stores `record` under its index, replacing any record there.
  void put(const Record& record) {
    // Fast path for the common ascending report.
    auto at = records.empty() || records.back().index < record.index ? records.end() : search(records, record.index);
    if (at != records.end() && at->index == record.index) {
      *at = record;
      return;
    }
    if (records.size() == records.capacity()) {
      // Grow by half rather than double: the slack is memory every master pays for every kind.
      const size_t offset = static_cast<size_t>(at - records.begin());
      records.reserve(std::max<size_t>(MIN_CAPACITY, records.size() + records.size() / 2));
      at = records.begin() + static_cast<std::ptrdiff_t>(offset);
    }
    records.insert(at, record);
  }

  // The record under `index`, or null. Valid until the next put.
  const Record* find(uint16_t index) const {
    auto at = search(records, index);
    return at != records.end() && at->index == index ? &*at : nullptr;
  }

  // Calls `change(record)` on every record, in index order; it must not change the index.
  template <class Fn>
  void change_all(Fn&& change) {
    for (auto& record : records) change(record);
  }

  // Calls `read(record)` on every record, in index order.
  template <class Fn>
  void for_each(Fn&& read) const {
    for (const auto& record : records) read(record);
  }

  size_t size() const { return records.size(); }
  size_t capacity() const { return records.capacity(); }

 private:
  static constexpr size_t MIN_CAPACITY = 16;

  template <class Records>
  static auto search(Records& records, uint16_t index) {
    return std::lower_bound(records.begin(), records.end(), index,
                            [](const Record& r, uint16_t i) { return r.index < i; });
  }

  std::vector<Record> records;
};
