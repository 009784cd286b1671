// SPDX-License-Identifier: Apache-2.0
#pragma once
// Decoders of one object each, from raw little-endian bytes to the value a handler receives.
// Every decoder has `value_type`, `size()` (bytes per object) and `operator()(const uint8_t*)`;
// they are small value types so that a collection's walk inlines them.
#include <bit>
#include <cstdint>
#include <string_view>

#include "app/objects.h"
#include "dnp3stack/measurements.h"

namespace dnp3::app {

namespace wire {
inline uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t u64(const uint8_t* p) { return uint64_t{u32(p)} | uint64_t{u32(p + 4)} << 32; }
inline uint64_t t48(const uint8_t* p) { return uint64_t{u32(p)} | uint64_t{u16(p + 4)} << 32; }

template <class W>
W read(const uint8_t* p) {
  if constexpr (std::is_same_v<W, uint16_t>) return u16(p);
  else if constexpr (std::is_same_v<W, int16_t>) return static_cast<int16_t>(u16(p));
  else if constexpr (std::is_same_v<W, uint32_t>) return u32(p);
  else if constexpr (std::is_same_v<W, int32_t>) return static_cast<int32_t>(u32(p));
  else if constexpr (std::is_same_v<W, float>) return std::bit_cast<float>(u32(p));
  else return std::bit_cast<double>(u64(p));
}
}  // namespace wire

// The value a flags byte carries: the state bit, or the two double-bit state bits.
template <class T>
auto state_of(uint8_t flags) {
  if constexpr (std::is_same_v<T, DoubleBitBinary>) return static_cast<DoubleBit>(flags >> 6);
  else return (flags & 0x80) != 0;
}

// The common time of occurrence relative times count from; without one they carry no time.
struct RelativeTime {
  bool valid = false;
  uint64_t cto = 0;
};

// Binary, DoubleBitBinary and BinaryOutputStatus objects made of a flags byte [+ time].
template <class T, TimeForm TF>
struct FlagsDecoder {
  using value_type = T;
  RelativeTime base;  // for relative times
  static constexpr size_t size() { return TF == TimeForm::NONE ? 1 : TF == TimeForm::ABSOLUTE ? 7 : 3; }
  T operator()(const uint8_t* p) const {
    uint64_t time = 0;
    if constexpr (TF == TimeForm::ABSOLUTE) time = wire::t48(p + 1);
    if constexpr (TF == TimeForm::RELATIVE) time = base.valid ? base.cto + wire::u16(p + 1) : 0;
    return T{state_of<T>(p[0]), Flags{p[0]}, DNPTime{time}};
  }
};

// Counters and analogs: [flags] value [time]; objects without flags report ONLINE.
template <class T, class W, bool HasFlags, bool HasTime>
struct NumericDecoder {
  using value_type = T;
  static constexpr size_t size() { return (HasFlags ? 1 : 0) + sizeof(W) + (HasTime ? 6 : 0); }
  T operator()(const uint8_t* p) const {
    const uint8_t flags = HasFlags ? p[0] : 0x01;
    const W v = wire::read<W>(p + (HasFlags ? 1 : 0));
    uint64_t time = 0;
    if constexpr (HasTime) time = wire::t48(p + (HasFlags ? 1 : 0) + sizeof(W));
    return T{static_cast<decltype(T::value)>(v), Flags{flags}, DNPTime{time}};
  }
};

struct TimeAndIntervalDecoder {
  using value_type = TimeAndInterval;
  static constexpr size_t size() { return 11; }
  TimeAndInterval operator()(const uint8_t* p) const {
    return TimeAndInterval{DNPTime{wire::t48(p)}, wire::u32(p + 6), p[10]};
  }
};

struct TimeDecoder {
  using value_type = DNPTime;
  static constexpr size_t size() { return 6; }
  DNPTime operator()(const uint8_t* p) const { return DNPTime{wire::t48(p)}; }
};

template <bool HasTime>
struct BinaryCommandEventDecoder {
  using value_type = BinaryCommandEvent;
  static constexpr size_t size() { return HasTime ? 7 : 1; }
  BinaryCommandEvent operator()(const uint8_t* p) const {
    return BinaryCommandEvent{(p[0] & 0x80) != 0, CommandStatusFromType(p[0] & 0x7F),
                              DNPTime{HasTime ? wire::t48(p + 1) : 0}};
  }
};

template <class W, bool HasTime>
struct AnalogCommandEventDecoder {
  using value_type = AnalogCommandEvent;
  static constexpr size_t size() { return 1 + sizeof(W) + (HasTime ? 6 : 0); }
  AnalogCommandEvent operator()(const uint8_t* p) const {
    uint64_t time = 0;
    if constexpr (HasTime) time = wire::t48(p + 1 + sizeof(W));
    return AnalogCommandEvent{static_cast<double>(wire::read<W>(p + 1)), CommandStatusFromType(p[0]), DNPTime{time}};
  }
};

struct OctetStringDecoder {
  using value_type = OctetString;
  size_t length = 0;  // the variation
  size_t size() const { return length; }
  OctetString operator()(const uint8_t* p) const {
    return OctetString{std::string_view(reinterpret_cast<const char*>(p), length)};
  }
};

template <bool HasTime>
struct SecurityStatDecoder {
  using value_type = SecurityStat;
  static constexpr size_t size() { return HasTime ? 13 : 7; }
  SecurityStat operator()(const uint8_t* p) const {
    return SecurityStat{wire::u16(p + 1), wire::u32(p + 3), Flags{p[0]}, DNPTime{HasTime ? wire::t48(p + 7) : 0}};
  }
};

}  // namespace dnp3::app
