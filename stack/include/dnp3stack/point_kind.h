// SPDX-License-Identifier: Apache-2.0
#pragma once
// The kinds of measurement point, one enum for every table, record and request that names one.
#include <cstdint>

namespace dnp3 {

// Binary input (g1, events g2), double-bit binary input (g3, g4), binary output status (g10, g11),
// counter (g20, g22), frozen counter (g21, g23), analog input (g30, g32), analog output status
// (g40, g42), and time and interval (g50v4, which has no events). The first seven are the kinds
// that report events, in this order.
enum class PointKind : uint8_t {
  BINARY,
  DOUBLE_BIT_BINARY,
  BINARY_OUTPUT_STATUS,
  COUNTER,
  FROZEN_COUNTER,
  ANALOG,
  ANALOG_OUTPUT_STATUS,
  TIME_AND_INTERVAL,
};

const char* PointKindToString(PointKind kind);

}  // namespace dnp3
