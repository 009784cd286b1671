// SPDX-License-Identifier: Apache-2.0
#pragma once
// The decoder of each object row, chosen at compile time from what the row says its objects are
// made of, and checked against the row's size.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "app/object_decoders.h"
#include "app/object_table.h"

namespace dnp3::app {

// Rows whose objects are not decoded one by one: packed bits, times without index, commands,
// skipped objects.
struct NoDecoder {};

template <ObjectKind K>
struct KindValue {};
template <>
struct KindValue<ObjectKind::BINARY> {
  using Type = Binary;
};
template <>
struct KindValue<ObjectKind::DOUBLE_BIT_BINARY> {
  using Type = DoubleBitBinary;
};
template <>
struct KindValue<ObjectKind::BINARY_OUTPUT_STATUS> {
  using Type = BinaryOutputStatus;
};
template <>
struct KindValue<ObjectKind::COUNTER> {
  using Type = Counter;
};
template <>
struct KindValue<ObjectKind::FROZEN_COUNTER> {
  using Type = FrozenCounter;
};
template <>
struct KindValue<ObjectKind::ANALOG> {
  using Type = Analog;
};
template <>
struct KindValue<ObjectKind::ANALOG_OUTPUT_STATUS> {
  using Type = AnalogOutputStatus;
};

template <Value V>
struct WireType {};
template <>
struct WireType<Value::U16> {
  using Type = uint16_t;
};
template <>
struct WireType<Value::U32> {
  using Type = uint32_t;
};
template <>
struct WireType<Value::I16> {
  using Type = int16_t;
};
template <>
struct WireType<Value::I32> {
  using Type = int32_t;
};
template <>
struct WireType<Value::F32> {
  using Type = float;
};
template <>
struct WireType<Value::F64> {
  using Type = double;
};

template <size_t Row>
constexpr auto decoder_for() {
  constexpr ObjectRow S = OBJECTS[Row];
  constexpr bool TIMED = S.time == TimeForm::ABSOLUTE;
  constexpr ObjectKind K = S.kind;
  if constexpr (K == ObjectKind::NONE || K == ObjectKind::SKIPPED || K == ObjectKind::TIME ||
                K == ObjectKind::OCTET_STRING || S.value == Value::PACKED1 || S.value == Value::PACKED2) {
    return NoDecoder{};
  } else if constexpr (K == ObjectKind::BINARY_COMMAND_EVENT) {
    return BinaryCommandEventDecoder<TIMED>{};
  } else if constexpr (K == ObjectKind::ANALOG_COMMAND_EVENT) {
    return AnalogCommandEventDecoder<typename WireType<S.value>::Type, TIMED>{};
  } else if constexpr (K == ObjectKind::TIME_AND_INTERVAL) {
    return TimeAndIntervalDecoder{};
  } else if constexpr (K == ObjectKind::SECURITY_STAT) {
    return SecurityStatDecoder<TIMED>{};
  } else if constexpr (S.value == Value::STATE) {
    return FlagsDecoder<typename KindValue<K>::Type, S.time>{};
  } else {
    return NumericDecoder<typename KindValue<K>::Type, typename WireType<S.value>::Type, S.lead == Lead::FLAGS,
                          TIMED>{};
  }
}

template <size_t Row>
using RowDecoder = decltype(decoder_for<Row>());

// Every decoder reads exactly the bytes its row says an object takes.
template <size_t Row>
constexpr bool decoder_fits() {
  using D = RowDecoder<Row>;
  if constexpr (std::is_same_v<D, NoDecoder>) return true;
  else return D::size() == OBJECTS[Row].size;
}
template <size_t... Rows>
constexpr bool decoders_fit(std::index_sequence<Rows...>) {
  return (decoder_fits<Rows>() && ...);
}
static_assert(decoders_fit(std::make_index_sequence<OBJECT_COUNT>{}), "a decoder's size differs from its row's");

}  // namespace dnp3::app
