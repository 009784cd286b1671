// SPDX-License-Identifier: Apache-2.0
#pragma once
// Measurement values as the stack delivers them, their header information, and the collection /
// visitor pair through which a measurement handler walks the values of one object header.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dnp3stack/enums.h"

namespace dnp3 {

// DNP3 time: milliseconds since 1970-01-01T00:00:00Z (48 bits on the wire); 0 when absent.
struct DNPTime {
  uint64_t value = 0;
};

// The raw flags byte as received (value bits included).
struct Flags {
  uint8_t value = 0;
};

struct Binary {
  bool value = false;
  Flags flags;
  DNPTime time;
};

struct DoubleBitBinary {
  DoubleBit value = DoubleBit::INTERMEDIATE;
  Flags flags;
  DNPTime time;
};

struct Counter {
  uint32_t value = 0;
  Flags flags;
  DNPTime time;
};

struct FrozenCounter {
  uint32_t value = 0;
  Flags flags;
  DNPTime time;
};

struct Analog {
  double value = 0.0;
  Flags flags;
  DNPTime time;
};

struct BinaryOutputStatus {
  bool value = false;
  Flags flags;
  DNPTime time;
};

struct AnalogOutputStatus {
  double value = 0.0;
  Flags flags;
  DNPTime time;
};

struct TimeAndInterval {
  DNPTime time;
  uint32_t interval = 0;
  uint8_t units = 0;
  IntervalUnits GetUnitsEnum() const { return IntervalUnitsFromType(units); }
};

// Kinds the stack parses and delivers but the agent does not store.
struct BinaryCommandEvent {
  bool value = false;
  CommandStatus status = CommandStatus::SUCCESS;
  DNPTime time;
};

struct AnalogCommandEvent {
  double value = 0.0;
  CommandStatus status = CommandStatus::SUCCESS;
  DNPTime time;
};

struct OctetString {
  std::string_view bytes;  // valid only during the Process call that delivers it
};

struct SecurityStat {
  uint16_t assocId = 0;
  uint32_t value = 0;
  Flags flags;
  DNPTime time;
};

template <class T>
struct Indexed {
  T value;
  uint16_t index = 0;
};

// Describes the object header that carried a collection of values.
struct HeaderInfo {
  GroupVariation gv = GroupVariation::UNKNOWN;
  QualifierCode qualifier = QualifierCode::UNDEFINED;
  TimestampMode tsmode = TimestampMode::INVALID;
  bool isEventVariation = false;
  bool flagsValid = false;
  uint32_t headerIndex = 0;
};

template <class T>
class IVisitor {
 public:
  virtual ~IVisitor() = default;
  virtual void OnValue(const T& value) = 0;
};

// The values of one object header, in wire order; never empty when handed to a handler.
template <class T>
class ICollection {
 public:
  virtual ~ICollection() = default;
  virtual size_t Count() const = 0;
  virtual void Foreach(IVisitor<T>& visitor) const = 0;

  template <class Fun>
  void ForeachItem(Fun fun) const {
    struct Adapter final : IVisitor<T> {
      explicit Adapter(Fun& f) : f(f) {}
      void OnValue(const T& v) override { f(v); }
      Fun& f;
    } adapter(fun);
    Foreach(adapter);
  }
};

}  // namespace dnp3
