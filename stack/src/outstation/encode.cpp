#include "outstation/encode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "app/object_header_reader.h"
#include "app/object_writer.h"

namespace dnp3::outstation {
namespace {

constexpr uint8_t OVER_RANGE = 0x20;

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

}  // namespace

int32_t to_i32(double v, bool& clamped) { return clamp_to<int32_t>(v, clamped); }
int16_t to_i16(double v, bool& clamped) { return clamp_to<int16_t>(v, clamped); }

unsigned packed_bits(uint8_t group, uint8_t variation) {
  if (variation != 1) return 0;
  if (group == 1 || group == 10) return 1;
  if (group == 3) return 2;
  return 0;
}

uint8_t packed_value(PointKind kind, const Point& point) {
  if (kind == PointKind::DOUBLE_BIT) return static_cast<uint8_t>(static_cast<unsigned>(point.value) & 3);
  return point.value != 0 ? 1 : 0;
}

bool encode_static(PointKind kind, uint8_t v, const Point& p, Bytes& out) {
  const uint8_t f = flags_with_state(kind, p.value, p.flags);
  switch (kind) {
    case PointKind::BINARY:
    case PointKind::DOUBLE_BIT:
    case PointKind::BINARY_OUTPUT:
      if (v != 2) return false;
      out.push_back(f);
      return true;
    case PointKind::COUNTER:
      switch (v) {
        case 1: put_counter(out, true, true, f, p.value); return true;
        case 2: put_counter(out, false, true, f, p.value); return true;
        case 5: put_counter(out, true, false, f, p.value); return true;
        case 6: put_counter(out, false, false, f, p.value); return true;
      }
      return false;
    case PointKind::FROZEN_COUNTER:
      switch (v) {
        case 1: put_counter(out, true, true, f, p.value); return true;
        case 2: put_counter(out, false, true, f, p.value); return true;
        case 5:
          put_counter(out, true, true, f, p.value);
          app::ObjectWriter(out).time48(p.time);
          return true;
        case 6:
          put_counter(out, false, true, f, p.value);
          app::ObjectWriter(out).time48(p.time);
          return true;
        case 9: put_counter(out, true, false, f, p.value); return true;
        case 10: put_counter(out, false, false, f, p.value); return true;
      }
      return false;
    case PointKind::ANALOG:
      switch (v) {
        case 1: put_analog(out, Form::I32, true, f, p.value); return true;
        case 2: put_analog(out, Form::I16, true, f, p.value); return true;
        case 3: put_analog(out, Form::I32, false, f, p.value); return true;
        case 4: put_analog(out, Form::I16, false, f, p.value); return true;
        case 5: put_analog(out, Form::F32, true, f, p.value); return true;
        case 6: put_analog(out, Form::F64, true, f, p.value); return true;
      }
      return false;
    case PointKind::ANALOG_OUTPUT:
      switch (v) {
        case 1: put_analog(out, Form::I32, true, f, p.value); return true;
        case 2: put_analog(out, Form::I16, true, f, p.value); return true;
        case 3: put_analog(out, Form::F32, true, f, p.value); return true;
        case 4: put_analog(out, Form::F64, true, f, p.value); return true;
      }
      return false;
    case PointKind::TIME_AND_INTERVAL:
      if (v != 4) return false;
      app::ObjectWriter(out).time48(p.time);
      app::ObjectWriter(out).u32(p.interval);
      out.push_back(p.units);
      return true;
  }
  return false;
}

bool encode_event(PointKind kind, uint8_t v, const EventValue& e, Bytes& out) {
  const uint8_t f = flags_with_state(kind, e.value, e.flags);
  switch (kind) {
    case PointKind::BINARY:
    case PointKind::DOUBLE_BIT:
    case PointKind::BINARY_OUTPUT:
      if (v == 1 || v == 2) {
        out.push_back(f);
        if (v == 2) app::ObjectWriter(out).time48(e.time);
        return true;
      }
      return false;
    case PointKind::COUNTER:
    case PointKind::FROZEN_COUNTER:
      switch (v) {
        case 1: put_counter(out, true, true, f, e.value); return true;
        case 2: put_counter(out, false, true, f, e.value); return true;
        case 5:
          put_counter(out, true, true, f, e.value);
          app::ObjectWriter(out).time48(e.time);
          return true;
        case 6:
          put_counter(out, false, true, f, e.value);
          app::ObjectWriter(out).time48(e.time);
          return true;
      }
      return false;
    case PointKind::ANALOG:
    case PointKind::ANALOG_OUTPUT: {
      // g32 and g42 share their eight layouts.
      static constexpr Form FORMS[] = {Form::I32, Form::I16, Form::I32, Form::I16,
                                       Form::F32, Form::F64, Form::F32, Form::F64};
      if (v < 1 || v > 8) return false;
      put_analog(out, FORMS[v - 1], true, f, e.value);
      if (v == 3 || v == 4 || v == 7 || v == 8) app::ObjectWriter(out).time48(e.time);
      return true;
    }
    case PointKind::TIME_AND_INTERVAL: return false;
  }
  return false;
}

void encode_relative_event(PointKind kind, const EventValue& e, uint16_t relative_ms, Bytes& out) {
  out.push_back(flags_with_state(kind, e.value, e.flags));
  app::ObjectWriter(out).u16(relative_ms);
}

}  // namespace dnp3::outstation

namespace dnp3::outstation {

std::vector<Bytes> library_objects(const Database& db) {
  namespace q = app::qualifier;
  std::vector<Bytes> out;
  const auto& analogs = db.of(PointKind::ANALOG);
  const auto& binaries = db.of(PointKind::BINARY);
  const auto& counters = db.of(PointKind::COUNTER);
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
    Bytes frozen{31, 1, q::UINT8_START_STOP, 0, static_cast<uint8_t>(n - 1)};
    for (uint8_t i = 0; i < n; ++i) put_analog(frozen, Form::I32, true, analogs[i].flags, analogs[i].value);
    out.push_back(std::move(frozen));
    Bytes frozen_event{33, 1, q::UINT16_CNT_UINT16_INDEX, 1, 0, 0, 0};
    put_analog(frozen_event, Form::I32, true, analogs[0].flags, analogs[0].value);
    out.push_back(std::move(frozen_event));
    Bytes far{30, 1, q::UINT32_CNT_UINT32_INDEX, 1, 0, 0, 0};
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
  out.push_back(Bytes{101, 1, q::UINT8_START_STOP, 0, 0, 0x34, 0x12});  // BCD 1234
  out.push_back(Bytes{102, 1, q::UINT8_START_STOP, 0, 1, 7, 200});
  return out;
}

}  // namespace dnp3::outstation
