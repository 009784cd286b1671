// SPDX-License-Identifier: Apache-2.0
#pragma once
// The collectors: one visitor per measurement kind that pulls index, value and flags out of the
// stack's collection of one object header.
#include <bitset>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dnp3/point_record.h"
#include "dnp3stack/measurements.h"

namespace visitors {

template <class V>
struct ValueFlags {
  V value{};
  std::optional<uint8_t> flags;
  uint64_t time = 0;
};

// Index -> value and flags. Each index is listed once, in the order of its first item, with the
// value and flags of its last item.
template <class V>
class ValueFlagsMap {
 public:
  using Item = std::pair<uint16_t, ValueFlags<V>>;

  void put(uint16_t index, const ValueFlags<V>& vf) {
    if (!seen.test(index)) {
      seen.set(index);
      items.emplace_back(index, vf);
      return;
    }
    // A repeat (an event after the static value, say): search from the back, where repeats tend to be.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (it->first == index) {
        it->second = vf;
        return;
      }
    }
  }

  auto begin() const { return items.begin(); }
  auto end() const { return items.end(); }
  size_t size() const { return items.size(); }

 private:
  std::vector<Item> items;
  std::bitset<65536> seen;
};

template <class M, class V>
class VisitorIndexed final : public dnp3::IVisitor<dnp3::Indexed<M>> {
 public:
  void OnValue(const dnp3::Indexed<M>& item) override {
    value_flags.put(item.index, {item.value.value, item.value.flags.value, item.value.time.value});
  }
  ValueFlagsMap<V> value_flags;
};

using VisitorIndexedBinary = VisitorIndexed<dnp3::Binary, bool>;
using VisitorIndexedDoubleBitBinary = VisitorIndexed<dnp3::DoubleBitBinary, dnp3::DoubleBit>;
using VisitorIndexedCounter = VisitorIndexed<dnp3::Counter, uint32_t>;
using VisitorIndexedFrozenCounter = VisitorIndexed<dnp3::FrozenCounter, uint32_t>;
using VisitorIndexedAnalog = VisitorIndexed<dnp3::Analog, double>;
using VisitorIndexedBinaryOutputStatus = VisitorIndexed<dnp3::BinaryOutputStatus, bool>;
using VisitorIndexedAnalogOutputStatus = VisitorIndexed<dnp3::AnalogOutputStatus, double>;

// Time-and-interval values carry no flags; the interval's unit is not kept.
class VisitorIndexedTimeAndInterval final : public dnp3::IVisitor<dnp3::Indexed<dnp3::TimeAndInterval>> {
 public:
  void OnValue(const dnp3::Indexed<dnp3::TimeAndInterval>& item) override {
    value_flags.put(item.index, {{item.value.time.value, item.value.interval}, std::nullopt, item.value.time.value});
  }
  ValueFlagsMap<TimeInterval> value_flags;
};

}  // namespace visitors
