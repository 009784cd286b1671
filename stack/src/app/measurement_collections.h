// SPDX-License-Identifier: Apache-2.0
#pragma once
// Collections that walk a validated header's object bytes in place: no copy, no allocation, one
// OnValue per object.
#include <cstdint>

#include "app/object_decoders.h"
#include "app/object_header_reader.h"
#include "dnp3stack/measurements.h"

namespace dnp3::app {

// Objects of one fixed size, indexed by a range or by a 1-, 2- or 4-byte prefix; the caller has
// checked that every index fits 16 bits.
template <class D>
class IndexedCollection final : public ICollection<Indexed<typename D::value_type>> {
 public:
  using T = typename D::value_type;
  IndexedCollection(const ObjectHeader& h, D decoder)
      : data_(h.objects.data()),
        count_(h.count),
        start_(static_cast<uint16_t>(h.start)),
        prefix_(h.prefix_size()),
        decode_(decoder) {}

  size_t Count() const override { return count_; }

  void Foreach(IVisitor<Indexed<T>>& visitor) const override {
    each([&](const Indexed<T>& v) { visitor.OnValue(v); });
  }

  // The same walk without a virtual call per object.
  template <class Fun>
  void each(Fun&& fun) const {
    switch (prefix_) {
      case 0: walk<0>(fun); break;
      case 1: walk<1>(fun); break;
      case 2: walk<2>(fun); break;
      default: walk<4>(fun); break;
    }
  }

 private:
  template <int Prefix, class Fun>
  void walk(Fun& fun) const {
    const uint8_t* p = data_;
    const size_t step = decode_.size();
    for (uint32_t i = 0; i < count_; ++i) {
      uint16_t index;
      if constexpr (Prefix == 0) {
        index = static_cast<uint16_t>(start_ + i);
      } else if constexpr (Prefix == 1) {
        index = *p++;
      } else if constexpr (Prefix == 2) {
        index = wire::u16(p);
        p += 2;
      } else {
        index = static_cast<uint16_t>(wire::u32(p));
        p += 4;
      }
      fun(Indexed<T>{decode_(p), index});
      p += step;
    }
  }

  const uint8_t* data_;
  uint32_t count_;
  uint16_t start_;
  size_t prefix_;
  D decode_;
};

// Packed single bits (g1v1, g10v1) or double bits (g3v1), LSB first, always indexed by a range.
// Without a flags byte on the wire, flags are made up as ONLINE plus the state bits.
template <class T, int Bits>
class PackedCollection final : public ICollection<Indexed<T>> {
 public:
  explicit PackedCollection(const ObjectHeader& h)
      : data_(h.objects.data()), count_(h.count), start_(static_cast<uint16_t>(h.start)) {}

  size_t Count() const override { return count_; }

  void Foreach(IVisitor<Indexed<T>>& visitor) const override {
    constexpr uint32_t PER_BYTE = 8 / Bits;
    constexpr uint8_t MASK = (1 << Bits) - 1;
    for (uint32_t i = 0; i < count_; ++i) {
      const uint8_t v = (data_[i / PER_BYTE] >> (Bits * (i % PER_BYTE))) & MASK;
      const uint8_t flags = static_cast<uint8_t>(0x01 | v << (8 - Bits));
      visitor.OnValue(Indexed<T>{T{state_of<T>(flags), Flags{flags}, DNPTime{}}, static_cast<uint16_t>(start_ + i)});
    }
  }

 private:
  const uint8_t* data_;
  uint32_t count_;
  uint16_t start_;
};

// g50v1: times without indexes.
class TimeCollection final : public ICollection<DNPTime> {
 public:
  explicit TimeCollection(const ObjectHeader& h) : data_(h.objects.data()), count_(h.count) {}
  size_t Count() const override { return count_; }
  void Foreach(IVisitor<DNPTime>& visitor) const override {
    for (uint32_t i = 0; i < count_; ++i) visitor.OnValue(TimeDecoder{}(data_ + size_t{6} * i));
  }

 private:
  const uint8_t* data_;
  uint32_t count_;
};

}  // namespace dnp3::app
