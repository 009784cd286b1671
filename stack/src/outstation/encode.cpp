#include "outstation/encode.h"

#include <bit>
#include <cmath>
#include <limits>

namespace dnp3::outstation {
namespace {

constexpr uint8_t kOverRange = 0x20;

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

uint32_t count_u32(double v) { return static_cast<uint32_t>(static_cast<uint64_t>(v < 0 ? 0 : v) & 0xFFFFFFFFu); }

// Analog-like objects: flags (with OVERRANGE when an integer form cannot hold the value), value.
enum class Form { I32, I16, F32, F64 };

void put_analog(Bytes& out, Form form, bool with_flags, uint8_t flags, double value) {
  bool clamped = false;
  Bytes tmp;
  switch (form) {
    case Form::I32: put_u32(tmp, static_cast<uint32_t>(to_i32(value, clamped))); break;
    case Form::I16: put_u16(tmp, static_cast<uint16_t>(to_i16(value, clamped))); break;
    case Form::F32: put_f32(tmp, static_cast<float>(value)); break;
    case Form::F64: put_f64(tmp, value); break;
  }
  if (with_flags) out.push_back(static_cast<uint8_t>(flags | (clamped ? kOverRange : 0)));
  out.insert(out.end(), tmp.begin(), tmp.end());
}

void put_counter(Bytes& out, bool wide, bool with_flags, uint8_t flags, double value) {
  if (with_flags) out.push_back(flags);
  const uint32_t v = count_u32(value);
  if (wide) {
    put_u32(out, v);
  } else {
    put_u16(out, static_cast<uint16_t>(v));
  }
}

}  // namespace

void put_u16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u48(Bytes& out, uint64_t v) {
  for (int i = 0; i < 6; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_f32(Bytes& out, float v) { put_u32(out, std::bit_cast<uint32_t>(v)); }

void put_f64(Bytes& out, double v) {
  const auto bits = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

int32_t to_i32(double v, bool& clamped) { return clamp_to<int32_t>(v, clamped); }
int16_t to_i16(double v, bool& clamped) { return clamp_to<int16_t>(v, clamped); }

unsigned packed_bits(uint8_t group, uint8_t variation) {
  if (variation != 1) return 0;
  if (group == 1 || group == 10) return 1;
  if (group == 3) return 2;
  return 0;
}

uint8_t packed_value(PointKind kind, const Point& point) {
  if (kind == PointKind::DoubleBit) return static_cast<uint8_t>(static_cast<unsigned>(point.value) & 3);
  return point.value != 0 ? 1 : 0;
}

bool encode_static(PointKind kind, uint8_t v, const Point& p, Bytes& out) {
  const uint8_t f = flags_with_state(kind, p.value, p.flags);
  switch (kind) {
    case PointKind::Binary:
    case PointKind::DoubleBit:
    case PointKind::BinaryOutput:
      if (v != 2) return false;
      out.push_back(f);
      return true;
    case PointKind::Counter:
      switch (v) {
        case 1: put_counter(out, true, true, f, p.value); return true;
        case 2: put_counter(out, false, true, f, p.value); return true;
        case 5: put_counter(out, true, false, f, p.value); return true;
        case 6: put_counter(out, false, false, f, p.value); return true;
      }
      return false;
    case PointKind::FrozenCounter:
      switch (v) {
        case 1: put_counter(out, true, true, f, p.value); return true;
        case 2: put_counter(out, false, true, f, p.value); return true;
        case 5: put_counter(out, true, true, f, p.value); put_u48(out, p.time); return true;
        case 6: put_counter(out, false, true, f, p.value); put_u48(out, p.time); return true;
        case 9: put_counter(out, true, false, f, p.value); return true;
        case 10: put_counter(out, false, false, f, p.value); return true;
      }
      return false;
    case PointKind::Analog:
      switch (v) {
        case 1: put_analog(out, Form::I32, true, f, p.value); return true;
        case 2: put_analog(out, Form::I16, true, f, p.value); return true;
        case 3: put_analog(out, Form::I32, false, f, p.value); return true;
        case 4: put_analog(out, Form::I16, false, f, p.value); return true;
        case 5: put_analog(out, Form::F32, true, f, p.value); return true;
        case 6: put_analog(out, Form::F64, true, f, p.value); return true;
      }
      return false;
    case PointKind::AnalogOutput:
      switch (v) {
        case 1: put_analog(out, Form::I32, true, f, p.value); return true;
        case 2: put_analog(out, Form::I16, true, f, p.value); return true;
        case 3: put_analog(out, Form::F32, true, f, p.value); return true;
        case 4: put_analog(out, Form::F64, true, f, p.value); return true;
      }
      return false;
    case PointKind::TimeAndInterval:
      if (v != 4) return false;
      put_u48(out, p.time);
      put_u32(out, p.interval);
      out.push_back(p.units);
      return true;
  }
  return false;
}

bool encode_event(PointKind kind, uint8_t v, const EventValue& e, Bytes& out) {
  const uint8_t f = flags_with_state(kind, e.value, e.flags);
  switch (kind) {
    case PointKind::Binary:
    case PointKind::DoubleBit:
    case PointKind::BinaryOutput:
      if (v == 1 || v == 2) {
        out.push_back(f);
        if (v == 2) put_u48(out, e.time);
        return true;
      }
      return false;
    case PointKind::Counter:
    case PointKind::FrozenCounter:
      switch (v) {
        case 1: put_counter(out, true, true, f, e.value); return true;
        case 2: put_counter(out, false, true, f, e.value); return true;
        case 5: put_counter(out, true, true, f, e.value); put_u48(out, e.time); return true;
        case 6: put_counter(out, false, true, f, e.value); put_u48(out, e.time); return true;
      }
      return false;
    case PointKind::Analog:
    case PointKind::AnalogOutput: {
      // g32 and g42 share their eight layouts.
      static constexpr Form forms[] = {Form::I32, Form::I16, Form::I32, Form::I16,
                                       Form::F32, Form::F64, Form::F32, Form::F64};
      if (v < 1 || v > 8) return false;
      put_analog(out, forms[v - 1], true, f, e.value);
      if (v == 3 || v == 4 || v == 7 || v == 8) put_u48(out, e.time);
      return true;
    }
    case PointKind::TimeAndInterval: return false;
  }
  return false;
}

void encode_relative_event(PointKind kind, const EventValue& e, uint16_t relative_ms, Bytes& out) {
  out.push_back(flags_with_state(kind, e.value, e.flags));
  put_u16(out, relative_ms);
}

}  // namespace dnp3::outstation
