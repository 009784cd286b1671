// SPDX-License-Identifier: Apache-2.0
#include "point_values.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace client {
namespace {

// Turns the value half of a write word into JSON text, or returns nothing and explains why. The
// text is cut at each colon: the first field is the code or number, and the others are recognised
// one by one as mode, count, time or type. Plain latches and bare integers become a JSON scalar;
// everything else becomes an object. Empty parts are kept, so "on:" gives "on" and "", and there
// is always a first field to look at.
std::vector<std::string> fields_of(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(':', start);
    fields.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// T sets the accepted range: "-1" fails for the unsigned types and "4294967296" fails for
// uint32_t. The number must fill the whole text.
template <typename T>
std::optional<T> whole(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Accepted names are written into the request as they stand, so a name added here is also sent to
// the agent, for both kinds of output.
bool is_mode(std::string_view field) { return field == "direct" || field == "select" || field == "direct_no_ack"; }

// Returns null for an unknown word, so test the result before use. "on" and "off" get this far
// only with fields after them, since the caller settles the plain words first.
const char* code_of(std::string_view word) {
  if (word == "on" || word == "latch_on") return "LATCH_ON";
  if (word == "off" || word == "latch_off") return "LATCH_OFF";
  if (word == "pulse" || word == "pulse_on") return "PULSE_ON";
  if (word == "pulse_off") return "PULSE_OFF";
  if (word == "trip") return "TRIP";
  if (word == "close") return "CLOSE";
  return nullptr;
}

}  // namespace

// "pulse:500:x2:select" becomes {"code":"PULSE_ON","on_ms":500,"count":2,"mode":"select"}.
std::optional<std::string> binary_output_value(const std::string& text, std::string& why) {
  // Compares the whole text, so "on:select" passes by and becomes an object with code LATCH_ON.
  // The forms true, false, 1 and 0 work only without fields, as code_of() does not know them.
  if (text == "on" || text == "true" || text == "1") return "true";
  if (text == "off" || text == "false" || text == "0") return "false";
  const auto fields = fields_of(text);
  const char* code = code_of(fields[0]);
  if (code == nullptr) {
    why = "write: a binary output is on, off, latch_on, latch_off, pulse, pulse_off, trip or close, not '" + text + "'";
    return std::nullopt;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("code");
  w.String(code);
  const char* times[] = {"on_ms", "off_ms"};
  // Times are told apart by position: the first bare number is on_ms, the second off_ms, and a
  // third falls through to the error. Modes and counts may stand between them.
  size_t next_time = 0;
  for (size_t i = 1; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (is_mode(f)) {
      w.Key("mode");
      w.String(f.c_str());
    } else if (f.size() > 1 && f[0] == 'x' && whole<uint32_t>(std::string_view(f).substr(1))) {
      w.Key("count");
      w.Uint(*whole<uint32_t>(std::string_view(f).substr(1)));
    } else if (const auto ms = whole<uint64_t>(f); ms && next_time < 2) {
      w.Key(times[next_time++]);
      w.Uint64(*ms);
    } else {
      why = "write: '" + f + "' in '" + text +
            "' is neither a mode (direct, select, direct_no_ack), xCOUNT nor a time in ms";
      return std::nullopt;
    }
  }
  w.EndObject();
  return std::string(buffer.GetString());
}

std::optional<std::string> analog_output_value(const std::string& text, std::string& why) {
  const auto fields = fields_of(text);
  if (fields.size() == 1) {
    // Refuses "12.5" and "2147483648". Writing the parsed number back drops leading zeros, which
    // JSON does not allow: "007" is sent as 7.
    const auto number = whole<int32_t>(text);
    if (!number) {
      why = "write: an analog output takes a 32-bit integer (or VALUE:TYPE), not '" + text + "'";
      return std::nullopt;
    }
    return std::to_string(*number);
  }
  double value = 0;
  const auto& v = fields[0];
  // from_chars also reads "inf" and "nan", which JSON cannot express, so the finite check turns
  // them away.
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(value)) {
    why = "write: not a number: '" + v + "'";
    return std::nullopt;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  // Below 9e15, which is under 2^53, a double holds every whole number exactly, so the cast loses
  // nothing: "12.0:int16" sends 12, while "12.5:float" stays 12.5.
  w.Key("value");
  // Integral values stay integers on the wire, so the agent's integer types take them.
  if (std::trunc(value) == value && std::fabs(value) < 9e15) w.Int64(static_cast<int64_t>(value));
  else w.Double(value);
  // Only the key is chosen in the branches; the field itself is the value, written once at the
  // end. "-7:int16:select" gives {"value":-7,"type":"int16","mode":"select"}, and the mode may
  // also come before the type.
  for (size_t i = 1; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (f == "int16" || f == "int32" || f == "float" || f == "double") {
      w.Key("type");
    } else if (is_mode(f)) {
      w.Key("mode");
    } else {
      why = "write: '" + f + "' in '" + text + "' is neither a type (int16, int32, float, double) nor a mode";
      return std::nullopt;
    }
    w.String(f.c_str());
  }
  w.EndObject();
  return std::string(buffer.GetString());
}

}  // namespace client
