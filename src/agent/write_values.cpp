// SPDX-License-Identifier: Apache-2.0
#include "agent/write_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// An optional sign and decimal digits, nothing else; none when beyond 64 bits.
std::optional<int64_t> decimal_integer(std::string_view text) {
  std::string_view digits = text;
  // The sign is taken off by hand because from_chars does not accept a leading "+".
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // from_chars stops at the first non-digit and still reports success, so "12x" would pass as 12
  // without this test. It also refuses "+-5", " 5" and "1.5".
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t parsed = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), parsed).ec != std::errc()) return std::nullopt;
  // `parsed` is at most the largest int64_t, so negating it cannot overflow. The text is known to
  // be non-empty here, since digits were found in it.
  return text.front() == '-' ? -parsed : parsed;
}

}  // namespace

std::optional<bool> latch_on(const json::Value& value) {
  if (value.is_bool()) return value.as_bool();
  if (!value.is_number()) return std::nullopt;
  const auto integer = value.get_int();
  // An empty optional compares unequal to 1 and to 0, so a value without an integer form falls
  // through to the test on doubles. 1.0 latches on; 0.5 and 2 reach the final refusal.
  if (integer == 1 || (value.is_double() && value.as_double() == 1.0)) return true;
  if (integer == 0 || (value.is_double() && value.as_double() == 0.0)) return false;
  return std::nullopt;
}

// Each kind of value fills `integer` in its own way, and one left empty is refused at the end
// together with one out of range.
std::optional<int32_t> analog_integer(const json::Value& value) {
  constexpr int64_t LOW = std::numeric_limits<int32_t>::min();
  constexpr int64_t HIGH = std::numeric_limits<int32_t>::max();
  std::optional<int64_t> integer;
  if (value.is_bool()) integer = value.as_bool() ? 1 : 0;
  if (value.is_int()) integer = value.as_int();
  if (value.is_double()) {
    const double truncated = std::trunc(value.as_double());  // NaN stays NaN and fails the range test
    // The range is tested before the cast because converting a double that does not fit an int64_t
    // is undefined. Truncation comes first, so 2147483647.9 is accepted as 2147483647.
    if (truncated >= static_cast<double>(LOW) && truncated <= static_cast<double>(HIGH)) {
      integer = static_cast<int64_t>(truncated);
    }
  }
  if (value.is_string()) integer = decimal_integer(value.as_string());
  // Integers and decimal texts get their 32-bit range check here; 2147483648 is refused, not
  // wrapped.
  if (!integer || *integer < LOW || *integer > HIGH) return std::nullopt;
  return static_cast<int32_t>(*integer);
}

namespace {

using dnp3::ControlCode;
using dnp3::OperateType;

struct Named {
  std::string_view name;
  ControlCode code;
};
// Names are matched exactly, so "latch_on" is refused. The refusal in binary_output_command
// repeats this list and has to be kept in step.
constexpr Named CODES[] = {{"LATCH_ON", ControlCode::LATCH_ON},  {"LATCH_OFF", ControlCode::LATCH_OFF},
                           {"PULSE_ON", ControlCode::PULSE_ON},  {"PULSE_OFF", ControlCode::PULSE_OFF},
                           {"TRIP", ControlCode::TRIP_PULSE_ON}, {"CLOSE", ControlCode::CLOSE_PULSE_ON}};

// A JSON number with no fraction, as an integer; none for anything else (NaN and infinities too).
std::optional<int64_t> integral(const json::Value& value) {
  // Unlike analog_integer, nothing is truncated for the object forms: 5.0 gives 5, but 5.5 gives
  // none.
  if (value.is_int()) return value.as_int();
  if (!value.is_double()) return std::nullopt;
  const double v = value.as_double();
  // Within +-2^63 the conversion is exact; beyond, every range checked here refuses it anyway.
  if (!std::isfinite(v) || std::trunc(v) != v || std::fabs(v) >= 9.2e18) return std::nullopt;
  return static_cast<int64_t>(v);
}

// Both bounds are inclusive. Callers pass the range of the type they cast to afterwards, so those
// casts lose nothing.
std::optional<int64_t> integral_in(const json::Value& value, int64_t low, int64_t high) {
  const auto v = integral(value);
  if (!v || *v < low || *v > high) return std::nullopt;
  return v;
}

// Any JSON number as a double; NaN for anything else.
double number_of(const json::Value& value) {
  if (value.is_int()) return static_cast<double>(value.as_int());
  if (value.is_uint()) return static_cast<double>(value.as_uint());
  if (value.is_double()) return value.as_double();
  // NaN fails the isfinite test in analog_output_command, so a text or null gets the same refusal
  // as a number that is not finite.
  return std::numeric_limits<double>::quiet_NaN();
}

// The text becomes the string alternative of OutputCommandOrRefusal, which "write" passes on as
// the entry's detail.
std::string must_be(std::string_view member, std::string_view what) {
  return "The member " + std::string(member) + " must be " + std::string(what);
}

// The first member not among `known`, as a refusal.
std::optional<std::string> unknown_member(const json::Object& form, std::initializer_list<std::string_view> known,
                                          std::string_view list) {
  // `known` decides and `list` only words the refusal, so a new member must be added to both at
  // the call.
  for (const auto& member : form) {
    if (std::find(known.begin(), known.end(), member.name) == known.end())
      return "The member " + member.name + " is not one of " + std::string(list);
  }
  return std::nullopt;
}

std::optional<OperateType> mode_of(const json::Value* mode, OperateType absent) {
  // Only an absent member takes the default; "mode": null is present but not a string, and is
  // refused.
  if (mode == nullptr) return absent;
  if (!mode->is_string()) return std::nullopt;
  const std::string& text = mode->as_string();
  if (text == "direct") return OperateType::DIRECT_OPERATE;
  if (text == "select") return OperateType::SELECT_BEFORE_OPERATE;
  if (text == "direct_no_ack") return OperateType::DIRECT_OPERATE_NO_ACK;
  return std::nullopt;
}

// Must name the same words that mode_of accepts.
constexpr std::string_view MODES = "one of direct, select, direct_no_ack";

}  // namespace

// Members are checked in the order unknown, code, count, on_ms, off_ms, mode, and the first fault
// is the one answered.
OutputCommandOrRefusal binary_output_command(const json::Object& form, OperateType default_mode) {
  if (auto unknown =
          unknown_member(form, {"code", "count", "on_ms", "off_ms", "mode"}, "code, count, on_ms, off_ms, mode"))
    return *unknown;
  const json::Value* code = form.find("code");
  // Stays null for a missing code, one that is not a string and an unknown word, so one refusal
  // covers all three.
  const Named* named = nullptr;
  if (code != nullptr && code->is_string()) {
    for (const auto& c : CODES)
      if (c.name == code->as_string()) named = &c;
  }
  if (named == nullptr) return must_be("code", "one of LATCH_ON, LATCH_OFF, PULSE_ON, PULSE_OFF, TRIP, CLOSE");
  // Latches keep what true and false send; pulses last a second by default.
  const bool latch = named->code == ControlCode::LATCH_ON || named->code == ControlCode::LATCH_OFF;
  int64_t count = 1;
  // TRIP and CLOSE count as pulses here. {"code": "PULSE_ON", "on_ms": 250} ends up as count 1,
  // 250 ms on and 0 ms off.
  int64_t on_ms = latch ? 100 : 1000;
  int64_t off_ms = latch ? 100 : 0;
  // The largest uint32_t, so the casts of both times below keep their value, as the limit of 255
  // does for the uint8_t count.
  constexpr int64_t MAX_MS = 4294967295;
  if (const auto* v = form.find("count")) {
    const auto n = integral_in(*v, 1, 255);
    if (!n) return must_be("count", "an integer from 1 to 255");
    count = *n;
  }
  // Each time is written through its pointer only when the member is present and valid; an absent
  // one keeps the default set above.
  for (auto [member, out] : {std::pair{"on_ms", &on_ms}, std::pair{"off_ms", &off_ms}}) {
    if (const auto* v = form.find(member)) {
      const auto ms = integral_in(*v, 0, MAX_MS);
      if (!ms) return must_be(member, "an integer from 0 to 4294967295");
      *out = *ms;
    }
  }
  const auto mode = mode_of(form.find("mode"), default_mode);
  if (!mode) return must_be("mode", MODES);
  return OutputCommand{dnp3::ControlRelayOutputBlock(named->code, static_cast<uint8_t>(count),
                                                     static_cast<uint32_t>(on_ms), static_cast<uint32_t>(off_ms)),
                       *mode};
}

OutputCommandOrRefusal analog_output_command(const json::Object& form, OperateType default_mode) {
  if (auto unknown = unknown_member(form, {"value", "type", "mode"}, "value, type, mode")) return *unknown;
  const json::Value* type = form.find("type");
  // A type that is not a string becomes empty text, which matches no branch and ends in the
  // refusal for "type".
  const std::string type_name = type == nullptr ? "int32" : type->is_string() ? type->as_string() : "";
  const json::Value* value = form.find("value");
  static const json::Value MISSING;
  // A missing value goes through the same check as a present one, so its refusal states the range
  // of the chosen type.
  const json::Value& v = value != nullptr ? *value : MISSING;
  // Each branch below either sets the command or returns, so it holds a value when it is
  // dereferenced at the end.
  std::optional<dnp3::CommandObject> command;
  if (type_name == "int16") {
    // 12.0 is accepted as 12; 12.5 and 40000 are refused.
    if (const auto n = integral_in(v, INT16_MIN, INT16_MAX))
      command = dnp3::AnalogOutputInt16(static_cast<int16_t>(*n));
    else return must_be("value", "an integer from -32768 to 32767");
  } else if (type_name == "int32") {
    if (const auto n = integral_in(v, INT32_MIN, INT32_MAX))
      command = dnp3::AnalogOutputInt32(static_cast<int32_t>(*n));
    else return must_be("value", "an integer from -2147483648 to 2147483647");
  } else if (type_name == "float") {
    const double d = number_of(v);
    // Checked while still a double, because narrowing a value beyond the float range is undefined:
    // 1e39 is refused. A value within range, such as 0.1, is rounded to a nearby float.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
      return must_be("value", "a finite number within the range of a 32-bit float (3.4028235e38)");
    command = dnp3::AnalogOutputFloat32(static_cast<float>(d));
  } else if (type_name == "double") {
    const double d = number_of(v);
    if (!std::isfinite(d)) return must_be("value", "a finite number");
    command = dnp3::AnalogOutputDouble64(d);
  } else {
    return must_be("type", "one of int16, int32, float, double");
  }
  const auto mode = mode_of(form.find("mode"), default_mode);
  if (!mode) return must_be("mode", MODES);
  return OutputCommand{*command, *mode};
}

// Object forms may choose their own mode; plain values go out with `default_mode`.
OutputCommandOrRefusal output_command(const json::Value& value, bool binary, OperateType default_mode) {
  if (value.is_object()) {
    return binary ? binary_output_command(value.as_object(), default_mode)
                  : analog_output_command(value.as_object(), default_mode);
  }
  if (binary) {
    const auto on = latch_on(value);
    if (!on) return std::string("The value of a binary output must be true or false");
    // Only the code is given, so count and times are the defaults of ControlRelayOutputBlock
    // itself.
    return OutputCommand{dnp3::ControlRelayOutputBlock(*on ? ControlCode::LATCH_ON : ControlCode::LATCH_OFF),
                         default_mode};
  }
  // A plain 12.7 is truncated and sent as 12, whereas {"value": 12.7} is refused because its
  // default type, int32, takes whole numbers only.
  const auto number = analog_integer(value);
  if (!number) {
    return std::string(
        "The value of an analog output must be an integer from -2147483648 to 2147483647 "
        "(a number, true, false or a decimal text)");
  }
  return OutputCommand{dnp3::AnalogOutputInt32(*number), default_mode};
}
