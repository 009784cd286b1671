// SPDX-License-Identifier: Apache-2.0
#include "database_file.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "dnp3stack/enums.h"

namespace sim {
namespace {

using dnp3::outstation::Database;
using dnp3::outstation::Point;
using dnp3::outstation::PointKind;

// Largest database a file may describe, per kind: indexes are 16-bit on the wire.
constexpr size_t MAX_POINTS = 65536;

// The variations a kind reports when an entry names none (the usual defaults of outstations).
struct Defaults {
  // The code uses these when an entry leaves out "static" or "event"; an entry that names a
  // variation overrides them.
  uint8_t static_variation, event_variation;
};
// The numeric value of PointKind is the index, so the rows must stay in the order of that enum and
// a new kind needs a row here.
constexpr Defaults DEFAULTS[] = {{2, 1}, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {2, 1}, {1, 1}, {4, 0}};

// The number is the entry's position in the JSON array, counted from 0, not a point index: an
// entry with a count of 5 makes five points but moves it by one.
std::string where(std::string_view kind, size_t entry) { return std::string(kind) + "[" + std::to_string(entry) + "]"; }

// An absent member counts as success and leaves `out` alone, so callers store the default there
// first. Negative numbers and fractions fail IsUint64. The cast narrows silently, so `max` must
// fit in T.
template <typename T>
bool get_uint(const rapidjson::Value& obj, const char* name, T& out, uint64_t max, std::string& error,
              const std::string& at) {
  auto it = obj.FindMember(name);
  if (it == obj.MemberEnd()) return true;
  if (!it->value.IsUint64() || it->value.GetUint64() > max) {
    error = at + "." + name + ": expected an integer from 0 to " + std::to_string(max);
    return false;
  }
  out = static_cast<T>(it->value.GetUint64());
  return true;
}

// Turns one JSON entry into `count` points appended to `points`. Appending starts after the last
// check, so a refused entry adds nothing and leaves its reason in `error`.
bool read_entry(PointKind kind, const rapidjson::Value& e, size_t n, std::vector<Point>& points, std::string& error) {
  const std::string at = where(dnp3::outstation::kind_name(kind), n);
  if (!e.IsObject()) {
    error = at + ": expected an object";
    return false;
  }
  // An unlisted member is an error, so a misspelled name is reported instead of quietly leaving
  // the default in force. A new member must be added here as well as read below.
  static const char* const known_members[] = {"count", "value",  "values",   "flags", "class",    "static",
                                              "event", "answer", "delay_ms", "time",  "interval", "units"};
  for (auto m = e.MemberBegin(); m != e.MemberEnd(); ++m) {
    bool known = false;
    for (const char* k : known_members) known = known || m->name.GetString() == std::string_view(k);
    if (!known) {
      error = at + ": unknown member \"" + m->name.GetString() + "\"";
      return false;
    }
  }
  const auto& d = DEFAULTS[static_cast<size_t>(kind)];
  Point p;
  p.static_variation = d.static_variation;
  p.event_variation = d.event_variation;
  // Class 0 means no events, which also skips the event variation check further down. An explicit
  // "class" still replaces this.
  p.event_class = kind == PointKind::TIME_AND_INTERVAL ? 0 : 1;
  if (kind == PointKind::TIME_AND_INTERVAL) p.flags = 0;
  uint32_t count = 1;
  // The chain stops at the first failure, so `error` names the first bad member in this order, not
  // in the order of the file.
  if (!get_uint(e, "count", count, MAX_POINTS, error, at) || !get_uint(e, "flags", p.flags, 0xFF, error, at) ||
      !get_uint(e, "class", p.event_class, 3, error, at) ||
      !get_uint(e, "static", p.static_variation, 0xFF, error, at) ||
      !get_uint(e, "event", p.event_variation, 0xFF, error, at) ||
      !get_uint(e, "delay_ms", p.answer_delay_ms, 3600000, error, at) ||
      !get_uint(e, "time", p.time, 0xFFFFFFFFFFFFULL, error, at) ||
      !get_uint(e, "interval", p.interval, 0xFFFFFFFFULL, error, at) ||
      !get_uint(e, "units", p.units, 0xFF, error, at)) {
    return false;
  }
  if (!dnp3::outstation::static_variation_supported(kind, p.static_variation)) {
    error = at + ".static: variation " + std::to_string(p.static_variation) + " is not reported for this kind";
    return false;
  }
  // The event variation matters only for a point that is in an event class, so class 0 accepts
  // whatever number is given.
  if (p.event_class != 0 && !dnp3::outstation::event_variation_supported(kind, p.event_variation)) {
    error = at + ".event: variation " + std::to_string(p.event_variation) + " is not reported for this kind";
    return false;
  }
  if (auto it = e.FindMember("value"); it != e.MemberEnd()) {
    if (!it->value.IsNumber()) {
      error = at + ".value: expected a number";
      return false;
    }
    p.value = it->value.GetDouble();
  }
  if (auto it = e.FindMember("answer"); it != e.MemberEnd()) {
    // A JSON number is turned into text so that 4 and "4" take the same path as a name. The
    // temporary string lives until the whole condition has been evaluated, so the view into it is
    // still valid during the call.
    if (!(it->value.IsString() || it->value.IsUint()) ||
        !parse_command_status(it->value.IsString() ? std::string_view(it->value.GetString())
                                                   : std::string_view(std::to_string(it->value.GetUint())),
                              p.command_status)) {
      error = at + ".answer: expected a command status name or number";
      return false;
    }
  }
  std::vector<double> values;
  if (auto it = e.FindMember("values"); it != e.MemberEnd()) {
    if (!it->value.IsArray()) {
      error = at + ".values: expected an array of numbers";
      return false;
    }
    for (const auto& v : it->value.GetArray()) {
      if (!v.IsNumber()) {
        error = at + ".values: expected an array of numbers";
        return false;
      }
      values.push_back(v.GetDouble());
    }
    // The comparison needs an explicit "count", because the default of 1 would refuse a longer
    // list. For example, "values": [1, 2, 3] alone makes three points, but with "count": 2 it is
    // an error.
    if (e.HasMember("count") && count != values.size()) {
      error = at + ": count and the number of values differ";
      return false;
    }
    count = static_cast<uint32_t>(values.size());
  }
  // The limit covers the whole kind, not one entry: 65530 points and 6 more just fit, with 65535
  // as the last index.
  if (points.size() + count > MAX_POINTS) {
    error = at + ": more than " + std::to_string(MAX_POINTS) + " points";
    return false;
  }
  // The points of an entry share every setting; "values" replaces just the value, in order. An
  // empty "values" array without "count" makes count 0 and adds nothing.
  for (uint32_t i = 0; i < count; ++i) {
    points.push_back(p);
    if (!values.empty()) points.back().value = values[i];
  }
  return true;
}

}  // namespace

bool parse_command_status(std::string_view text, uint8_t& status) {
  unsigned v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc() && ptr == text.data() + text.size() && v <= 0xFF) {
    status = static_cast<uint8_t>(v);
    return true;
  }
  if (const auto named = dnp3::CommandStatusFromString(text)) {
    status = static_cast<uint8_t>(*named);
    return true;
  }
  return false;
}

// Starts from the built-in database and replaces just the kinds the JSON names; a kind it leaves
// out keeps its built-in points. The first error ends the parse and no partial database is
// returned.
std::variant<Database, std::string> parse_database(std::string_view json) {
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError()) {
    return std::string("JSON error at offset ") + std::to_string(doc.GetErrorOffset()) + ": " +
           rapidjson::GetParseError_En(doc.GetParseError());
  }
  if (!doc.IsObject()) return std::string("the database must be a JSON object");
  uint16_t base = 0;
  std::string error;
  // This has to come before the loop, since the base size is needed to build the database that the
  // other members then modify. Without "points" the base stays 0.
  if (!get_uint(doc, "points", base, 0xFFFF, error, "database")) return error;
  Database db = dnp3::outstation::default_database(base);
  // Through a const view: iterators of one kind on both sides of the comparison.
  const rapidjson::Value& members = doc;
  for (auto m = members.MemberBegin(); m != members.MemberEnd(); ++m) {
    const std::string_view name = m->name.GetString();
    if (name == "points") continue;
    auto kind = dnp3::outstation::kind_from_name(name);
    if (!kind) return "unknown member \"" + std::string(name) + "\"";
    if (!m->value.IsArray()) return std::string(name) + ": expected an array of point entries";
    auto& points = db.of(*kind);
    // The built-in points go first, so an empty array leaves the kind without points. If a kind
    // appears twice, the later array wins.
    points.clear();
    size_t n = 0;
    for (const auto& e : m->value.GetArray()) {
      if (!read_entry(*kind, e, n++, points, error)) return error;
    }
  }
  return db;
}

// The message leaves out the path, which the caller adds. An empty file gives empty text, which
// parse_database reports as a JSON error.
std::variant<Database, std::string> load_database(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("cannot be opened");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_database(text.str());
}

}  // namespace sim
