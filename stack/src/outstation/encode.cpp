// SPDX-License-Identifier: Apache-2.0
#include "outstation/encode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "app/object_header_reader.h"
#include "app/object_table.h"
#include "app/object_writer.h"

namespace dnp3::outstation {
namespace {

// Turns point and event values into the bytes of DNP3 objects. The encoders look up the
// object-table row for the kind's group and variation, merge the state into the flags, and have
// put_object() write the fields that row calls for. When the row does not suit, encode_static()
// and encode_event() return false with the output untouched. Packed states and relative-time
// events have their own functions, and library_objects() assembles complete headers by hand.
constexpr uint8_t OVER_RANGE = 0x20;

// Truncation comes before the range check, so 32767.9 fits an int16_t as 32767 while 32768 is
// clamped. NaN has to go first: it fails both comparisons and would reach a cast that is undefined
// for it. The limits of T must be exact as doubles, which those of int16_t and int32_t are.
template <typename T>
T clamp_to(double v, bool& clamped) {
  clamped = false;
  if (std::isnan(v)) {
    clamped = true;
    return 0;
  }
  const double t = std::trunc(v);
  if (t > static_cast<double>(std::numeric_limits<T>::max())) {
    clamped = true;
    return std::numeric_limits<T>::max();
  }
  if (t < static_cast<double>(std::numeric_limits<T>::min())) {
    clamped = true;
    return std::numeric_limits<T>::min();
  }
  return static_cast<T>(t);
}

// Negative values count as 0 and those past 32 bits wrap: 4294967297 gives 1. The step through
// uint64_t is needed because casting such a double straight to uint32_t is undefined.
uint32_t count_u32(double v) { return static_cast<uint32_t>(static_cast<uint64_t>(v < 0 ? 0 : v) & 0xFFFFFFFFu); }

// Analog-like objects: flags (with OVERRANGE when an integer form cannot hold the value), value.
enum class Form { I32, I16, F32, F64 };

void put_analog(Bytes& out, Form form, bool with_flags, uint8_t flags, double value) {
  bool clamped = false;
  // The value is built aside because the flags byte precedes it, yet whether to set OVER_RANGE is
  // known only after the conversion.
  Bytes tmp;
  switch (form) {
    case Form::I32: app::ObjectWriter(tmp).u32(static_cast<uint32_t>(to_i32(value, clamped))); break;
    case Form::I16: app::ObjectWriter(tmp).u16(static_cast<uint16_t>(to_i16(value, clamped))); break;
    case Form::F32: app::ObjectWriter(tmp).f32(static_cast<float>(value)); break;
    case Form::F64: app::ObjectWriter(tmp).f64(value); break;
  }
  if (with_flags) out.push_back(static_cast<uint8_t>(flags | (clamped ? OVER_RANGE : 0)));
  out.insert(out.end(), tmp.begin(), tmp.end());
}

void put_counter(Bytes& out, bool wide, bool with_flags, uint8_t flags, double value) {
  if (with_flags) out.push_back(flags);
  const uint32_t v = count_u32(value);
  if (wide) {
    app::ObjectWriter(out).u32(v);
  } else {
    app::ObjectWriter(out).u16(static_cast<uint16_t>(v));
  }
}

constexpr app::ObjectKind object_kind(PointKind kind) {
  switch (kind) {
    case PointKind::BINARY: return app::ObjectKind::BINARY;
    case PointKind::DOUBLE_BIT: return app::ObjectKind::DOUBLE_BIT_BINARY;
    case PointKind::COUNTER: return app::ObjectKind::COUNTER;
    case PointKind::FROZEN_COUNTER: return app::ObjectKind::FROZEN_COUNTER;
    case PointKind::ANALOG: return app::ObjectKind::ANALOG;
    case PointKind::BINARY_OUTPUT: return app::ObjectKind::BINARY_OUTPUT_STATUS;
    case PointKind::ANALOG_OUTPUT: return app::ObjectKind::ANALOG_OUTPUT_STATUS;
    case PointKind::TIME_AND_INTERVAL: return app::ObjectKind::TIME_AND_INTERVAL;
  }
  return app::ObjectKind::NONE;
}

// The row of `variation` in `group` when it carries the kind's values and is not obsolete.
const app::ObjectRow* reportable(PointKind kind, uint8_t group, uint8_t variation) {
  // Group 0 is event_group()'s answer for time-and-interval, which has no events.
  if (group == 0) return nullptr;
  const auto* s = app::find_row(group, variation);
  return s && s->kind == object_kind(kind) && !s->obsolete ? s : nullptr;
}

// One object as its row lays it out: [flags] value [time]. Integer forms of analogs that cannot
// hold the value are clamped and flagged OVER_RANGE; counters keep their low bits.
void put_object(const app::ObjectRow& s, uint8_t flags, double value, uint64_t time, Bytes& out) {
  // An offset is kept rather than a reference, since the appends below can reallocate the buffer.
  const size_t flags_at = out.size();
  if (s.lead == app::Lead::FLAGS) out.push_back(flags);
  bool clamped = false;
  switch (s.value) {
    case app::Value::U32: app::ObjectWriter(out).u32(count_u32(value)); break;
    // Only the low 16 bits remain, so a count of 70000 goes out as 4464.
    case app::Value::U16: app::ObjectWriter(out).u16(static_cast<uint16_t>(count_u32(value))); break;
    case app::Value::I32: app::ObjectWriter(out).u32(static_cast<uint32_t>(to_i32(value, clamped))); break;
    case app::Value::I16: app::ObjectWriter(out).u16(static_cast<uint16_t>(to_i16(value, clamped))); break;
    case app::Value::F32: app::ObjectWriter(out).f32(static_cast<float>(value)); break;
    case app::Value::F64: app::ObjectWriter(out).f64(value); break;
    default: break;  // the state travels in the flags
  }
  // In a row without flags this offset holds the first byte of the value, which must not be
  // altered.
  if (clamped && s.lead == app::Lead::FLAGS) out[flags_at] |= OVER_RANGE;
  if (s.time == app::TimeForm::ABSOLUTE) app::ObjectWriter(out).time48(time);
}

}  // namespace

int32_t to_i32(double v, bool& clamped) { return clamp_to<int32_t>(v, clamped); }
int16_t to_i16(double v, bool& clamped) { return clamp_to<int16_t>(v, clamped); }

// Returns 0 both for an unknown row and for one whose objects are not packed.
unsigned packed_bits(uint8_t group, uint8_t variation) {
  const auto* s = app::find_row(group, variation);
  if (!s || s->kind == app::ObjectKind::NONE) return 0;
  return s->value == app::Value::PACKED1 ? 1 : s->value == app::Value::PACKED2 ? 2 : 0;
}

uint8_t packed_value(PointKind kind, const Point& point) {
  if (kind == PointKind::DOUBLE_BIT) return static_cast<uint8_t>(static_cast<unsigned>(point.value) & 3);
  return point.value != 0 ? 1 : 0;
}

bool static_variation_supported(PointKind kind, uint8_t variation) {
  return reportable(kind, static_group(kind), variation) != nullptr;
}

bool event_variation_supported(PointKind kind, uint8_t variation) {
  return reportable(kind, event_group(kind), variation) != nullptr;
}

bool encode_static(PointKind kind, uint8_t v, const Point& p, Bytes& out) {
  const auto* s = reportable(kind, static_group(kind), v);
  // put_object() would write no state for a packed form, so those are refused; packed_bits() and
  // packed_value() supply what is needed to pack them.
  if (!s || packed_bits(s->group, s->variation)) return false;
  if (s->value == app::Value::INTERVAL) {
    app::ObjectWriter(out).time48(p.time);
    app::ObjectWriter(out).u32(p.interval);
    out.push_back(p.units);
    return true;
  }
  // For a binary point with value 1 and flags 0x01, the flags byte becomes 0x81.
  put_object(*s, flags_with_state(kind, p.value, p.flags), p.value, p.time, out);
  return true;
}

bool encode_event(PointKind kind, uint8_t v, const EventValue& e, Bytes& out) {
  const auto* s = reportable(kind, event_group(kind), v);
  // A relative time needs a base that this call does not have; encode_relative_event() takes the
  // finished offset instead.
  if (!s || s->time == app::TimeForm::RELATIVE) return false;
  put_object(*s, flags_with_state(kind, e.value, e.flags), e.value, e.time, out);
  return true;
}

// Appends three bytes without consulting the object table. The value survives only as state bits
// in the flags, so this suits binary and double-bit events; any other kind would lose it.
void encode_relative_event(PointKind kind, const EventValue& e, uint16_t relative_ms, Bytes& out) {
  out.push_back(flags_with_state(kind, e.value, e.flags));
  app::ObjectWriter(out).u16(relative_ms);
}

}  // namespace dnp3::outstation

namespace dnp3::outstation {

// Each element is one object header with its objects. A kind without points adds no blocks.
std::vector<Bytes> library_objects(const Database& db) {
  namespace q = app::qualifier;
  std::vector<Bytes> out;
  const auto& analogs = db.of(PointKind::ANALOG);
  const auto& binaries = db.of(PointKind::BINARY);
  const auto& counters = db.of(PointKind::COUNTER);
  // At most two points are used, so the count fits the one-byte fields below.
  const auto first = [](const std::vector<Point>& points) {
    return static_cast<uint8_t>(std::min<size_t>(points.size(), 2));
  };

  if (const uint8_t n = first(analogs)) {
    Bytes h{30, 1, q::UINT8_CNT_UINT16_INDEX, n};
    for (uint8_t i = 0; i < n; ++i) {
      app::ObjectWriter(h).u16(i);
      put_analog(h, Form::I32, true, analogs[i].flags, analogs[i].value);
    }
    out.push_back(std::move(h));
    // The stop index is inclusive: two points give the range 0 to 1. The check for a non-zero n
    // keeps n - 1 from wrapping to 255.
    Bytes frozen{31, 1, q::UINT8_START_STOP, 0, static_cast<uint8_t>(n - 1)};
    for (uint8_t i = 0; i < n; ++i) put_analog(frozen, Form::I32, true, analogs[i].flags, analogs[i].value);
    out.push_back(std::move(frozen));
    // The bytes after the qualifier are a 16-bit count of 1, low byte first, and the 16-bit index
    // 0.
    Bytes frozen_event{33, 1, q::UINT16_CNT_UINT16_INDEX, 1, 0, 0, 0};
    put_analog(frozen_event, Form::I32, true, analogs[0].flags, analogs[0].value);
    out.push_back(std::move(frozen_event));
    Bytes far{30, 1, q::UINT32_CNT_UINT32_INDEX, 1, 0, 0, 0};
    // An index of 70000 exceeds 65535, so it needs the 32-bit index form; the count before it is
    // also four bytes.
    app::ObjectWriter(far).u32(70000);
    put_analog(far, Form::I32, true, analogs[0].flags, analogs[0].value);
    out.push_back(std::move(far));
  }
  if (const uint8_t n = first(binaries)) {
    Bytes h{1, 2, q::UINT16_CNT_UINT8_INDEX, n, 0};
    for (uint8_t i = 0; i < n; ++i) {
      h.push_back(i);
      h.push_back(flags_with_state(PointKind::BINARY, binaries[i].value, binaries[i].flags));
    }
    out.push_back(std::move(h));
  }
  if (const uint8_t n = first(counters)) {
    Bytes h{20, 3, q::UINT8_START_STOP, 0, static_cast<uint8_t>(n - 1)};
    for (uint8_t i = 0; i < n; ++i) put_counter(h, true, true, counters[i].flags, counters[i].value);
    out.push_back(std::move(h));
  }
  // This block and the next do not depend on the database, so the result is never empty.
  out.push_back(Bytes{101, 1, q::UINT8_START_STOP, 0, 0, 0x34, 0x12});  // BCD 1234
  out.push_back(Bytes{102, 1, q::UINT8_START_STOP, 0, 1, 7, 200});
  return out;
}

}  // namespace dnp3::outstation
