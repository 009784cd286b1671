/*
 * Folds decoded measurements into one running sum and traps when deliveries break the expected
 * order. Start and End move a nesting depth, and every Process overload goes through header first,
 * which checks that depth and the collection's count before any item is read. Types with a value,
 * flags and a time then share one template that also compares the items visited with the count,
 * while the others add up their own fields.
 */
#pragma once
// A measurement handler that reads every field of every value it is given, so that the sanitizers
// see each byte the collections decode.
#include <bit>
#include <cstdint>
#include <type_traits>

#include "dnp3/soe_handler.h"

class TouchingHandler final : public dnp3::ISOEHandler {
 public:
  // Unsigned, so overflow wraps and is well defined; the total only has to depend on the values
  // read.
  uint64_t sum = 0;
  // Exactly 1 between a Start and its End. Neither call checks it, so an imbalance shows at the
  // next Process, or to a caller that reads the field after delivery.
  int depth = 0;

  void Start() override { ++depth; }
  void End() override { --depth; }

  // A virtual function cannot be a template, so each type needs its own override even where the
  // body is the same.
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::Binary>>& c) override { measurements(i, c); }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::DoubleBitBinary>>& c) override { measurements(i, c); }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::Analog>>& c) override { measurements(i, c); }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::Counter>>& c) override { measurements(i, c); }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::FrozenCounter>>& c) override { measurements(i, c); }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::BinaryOutputStatus>>& c) override { measurements(i, c); }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::AnalogOutputStatus>>& c) override { measurements(i, c); }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::TimeAndInterval>>& c) override {
    header(i, c.Count());
    c.ForeachItem([&](const auto& v) { sum += v.index + v.value.time.value + v.value.interval + v.value.units; });
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::OctetString>>& c) override {
    header(i, c.Count());
    c.ForeachItem([&](const auto& v) {
      // Where char is signed, byte 0xFF would be added as -1; the cast makes it 255.
      for (char ch : v.value.bytes) sum += static_cast<uint8_t>(ch);
    });
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::BinaryCommandEvent>>& c) override {
    header(i, c.Count());
    c.ForeachItem([&](const auto& v) { sum += v.index + v.value.value + static_cast<uint8_t>(v.value.status) + v.value.time.value; });
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::AnalogCommandEvent>>& c) override {
    header(i, c.Count());
    c.ForeachItem([&](const auto& v) {
      // This value can be floating point, so it goes through bits instead of being added directly.
      sum += v.index + bits(v.value.value) + static_cast<uint8_t>(v.value.status) + v.value.time.value;
    });
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::SecurityStat>>& c) override {
    header(i, c.Count());
    c.ForeachItem([&](const auto& v) { sum += v.index + v.value.assocId + v.value.value + v.value.flags.value + v.value.time.value; });
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::DNPTime>& c) override {
    header(i, c.Count());
    c.ForeachItem([&](const auto& v) { sum += v.value; });
  }

 private:
  template <class V>
  static uint64_t bits(V v) {
    // Widening to double first gives bit_cast the 64-bit source it needs, so a float works too:
    // 1.0f becomes 0x3FF0000000000000. Converting the number itself would be undefined for a NaN
    // or for -1.5.
    if constexpr (std::is_floating_point_v<V>) return std::bit_cast<uint64_t>(static_cast<double>(v));
    else if constexpr (std::is_enum_v<V>) return static_cast<uint64_t>(v);
    else return static_cast<uint64_t>(v);
  }

  void header(const dnp3::HeaderInfo& i, size_t count) {
    // A second Start without an End gives depth 2 and traps just as a missing Start does.
    if (depth != 1 || count == 0) __builtin_trap();  // Process only inside Start/End, never empty
    sum += static_cast<uint16_t>(i.gv) + static_cast<uint8_t>(i.qualifier) + static_cast<uint8_t>(i.tsmode) +
           i.isEventVariation + i.flagsValid + i.headerIndex;
  }

  template <class T>
  void measurements(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<T>>& c) {
    header(i, c.Count());
    size_t seen = 0;
    c.ForeachItem([&](const dnp3::Indexed<T>& v) {
      ++seen;
      sum += v.index + bits(v.value.value) + v.value.flags.value + v.value.time.value;
    });
    // Iteration must agree with the announced count: a Count of 3 with only two items visited
    // traps.
    if (seen != c.Count()) __builtin_trap();
  }
};
