// SPDX-License-Identifier: Apache-2.0
#include "agent/object_params.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

using dnp3::ObjectHeaderSpec;

// The group keys of the points a class assignment names, and their static groups.
constexpr std::array<std::pair<std::string_view, uint8_t>, 7> POINT_GROUPS = {
    {{"bi", 1}, {"dbi", 3}, {"bo", 10}, {"c", 20}, {"fc", 21}, {"ai", 30}, {"ao", 40}}};
// Groups a poll may not name: attributes, commands, internal indications, files, authentication.
constexpr std::array<int64_t, 6> NOT_POLLED = {0, 12, 41, 70, 80, 120};
// Highest class parse_class_assignment accepts; 0 is valid too and means no events.
constexpr int64_t MAX_EVENT_CLASS = 3;

// Renders text as a JSON string, so a key taken from the request stays delimited and escaped
// inside an error message.
std::string quoted(std::string_view text) {
  std::string out;
  json::write_string(text, out);
  return out;
}

// [start, stop] of 16-bit indexes.
std::optional<std::pair<uint16_t, uint16_t>> index_range(const json::Value& v) {
  if (!v.is_array() || v.as_array().size() != 2) return std::nullopt;
  const auto a = v.as_array()[0].get_int();
  const auto b = v.as_array()[1].get_int();
  // Bounding start from below, stop from above and requiring their order bounds both, so the casts
  // lose nothing: [5, 5] is one index, [7, 3] is refused.
  if (!a || !b || *a < 0 || *b > 0xFFFF || *a > *b) return std::nullopt;
  return std::pair{static_cast<uint16_t>(*a), static_cast<uint16_t>(*b)};
}

// Two uppercase digits per byte without separators: bytes 10 and 255 give "0AFF", and no bytes
// give an empty string.
std::string hex_of(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Two digits and the terminating null take three of these bytes.
  char buf[4];
  for (const uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
  }
  return out;
}

// Chooses the JSON form by the type the variant holds: bytes become hex text, an attribute list
// becomes an array of objects, and other types convert to a JSON value directly.
json::Value attribute_value(const dnp3::DeviceAttribute& a) {
  return std::visit(
      [&](const auto& v) -> json::Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
          return hex_of(v);
        } else if constexpr (std::is_same_v<T, std::vector<dnp3::AttributeListEntry>>) {
          json::Array list;
          for (const auto& e : v) list.push_back(json::Object{{"variation", e.variation}, {"writable", e.writable()}});
          return list;
        } else {
          return v;
        }
      },
      a.value);
}

}  // namespace

// Returns the assignment, or an error text as the other alternative. It stops at the first fault,
// so a partial assignment never comes out. The prefix in `where` opens each message: "params"
// gives "params.class must be ...".
std::variant<dnp3::ClassAssignment, std::string> parse_class_assignment(const json::Object& object,
                                                                        std::string_view where) {
  const std::string at(where);
  const json::Value* cls = object.find("class");
  // A missing class and one that yields no integer both end as nullopt, so one test below covers
  // them.
  const auto event_class = cls ? cls->get_int() : std::nullopt;
  if (!event_class || *event_class < 0 || *event_class > MAX_EVENT_CLASS)
    return at + ".class must be 0 (no events), 1, 2 or 3";
  const json::Value* points = object.find("points");
  if (!points || !points->is_object() || points->as_object().empty())
    return at + ".points must be an object of group keys";
  dnp3::ClassAssignment out{static_cast<uint8_t>(*event_class), {}};
  for (const auto& m : points->as_object()) {
    const auto* group =
        std::find_if(POINT_GROUPS.begin(), POINT_GROUPS.end(), [&](auto& g) { return g.first == m.name; });
    if (group == POINT_GROUPS.end())
      return at + ".points has an unknown group key " + quoted(m.name) + " (bi, dbi, bo, c, fc, ai, ao)";
    // For example {"bi": "all", "ai": [0, 9]} gives an all-objects header for group 1 and a range
    // header 0 to 9 for group 30, both with variation 0.
    if (m.value.is_string() && m.value.as_string() == "all") {
      out.points.push_back(ObjectHeaderSpec::All(group->second, 0));
    } else if (const auto range = index_range(m.value)) {
      out.points.push_back(ObjectHeaderSpec::Range(group->second, 0, range->first, range->second));
    } else {
      return at + ".points." + m.name + " must be \"all\" or [start, stop] of indexes 0 to 65535";
    }
  }
  return out;
}

// The reverse of parse_class_assignment: it writes the same "class" and "points" shape, looking
// keys up by group number instead of by name.
json::Object class_assignment_json(const dnp3::ClassAssignment& assignment) {
  json::Object points;
  for (const auto& h : assignment.points) {
    const auto* group =
        std::find_if(POINT_GROUPS.begin(), POINT_GROUPS.end(), [&](auto& g) { return g.second == h.group; });
    // A group missing from the table is still reported, under its number as text.
    const std::string key = group == POINT_GROUPS.end() ? std::to_string(h.group) : std::string(group->first);
    // Qualifier 0x06 marks an all-objects header, which has no range; start and stop are read only
    // for the others.
    if (h.qualifier == 0x06) points.set(key, "all");
    else points.set(key, json::Array{h.start, h.stop});
  }
  return json::Object{{"class", assignment.eventClass}, {"points", std::move(points)}};
}

// Builds one header per listed object, in list order, or returns a text naming the first bad one.
// The size test comes first, so an empty or overlong list is refused before its members are looked
// at.
std::variant<std::vector<ObjectHeaderSpec>, std::string> parse_poll_objects(const json::Value* objects) {
  if (!objects || !objects->is_array() || objects->as_array().empty() || objects->as_array().size() > MAX_POLL_OBJECTS)
    return "params.objects must be a list of 1 to " + std::to_string(MAX_POLL_OBJECTS) + " objects";
  std::vector<ObjectHeaderSpec> out;
  size_t i = 0;
  for (const auto& o : objects->as_array()) {
    // Positions in messages count from zero, so a fault in the second object is reported at
    // params.objects[1].
    const std::string at = "params.objects[" + std::to_string(i++) + "]";
    if (!o.is_object()) return at + " must be an object";
    const auto& object = o.as_object();
    const json::Value* g = object.find("group");
    const json::Value* v = object.find("variation");
    const auto group = g ? g->get_int() : std::nullopt;
    // A missing variation becomes 0, while one that is present but yields no integer stays nullopt
    // and is refused below.
    const auto variation = v ? v->get_int() : std::optional<int64_t>(0);
    if (!group || *group < 0 || *group > 255) return at + ".group must be a group number 1 to 255";
    // Group 0 passes the range test above and is turned away here, since NOT_POLLED lists it.
    if (std::find(NOT_POLLED.begin(), NOT_POLLED.end(), *group) != NOT_POLLED.end())
      return at + ".group " + std::to_string(*group) + " cannot be polled";
    if (!variation || *variation < 0 || *variation > 255) return at + ".variation must be a number 0 to 255";
    // Both numbers are known to lie in 0 to 255 by now, so narrowing keeps their values.
    const auto gv = static_cast<uint8_t>(*group);
    const auto vv = static_cast<uint8_t>(*variation);
    const json::Value* range = object.find("range");
    const json::Value* count = object.find("count");
    // Presence alone decides this, before either member's value is checked.
    if (range && count) return at + " takes a range or a count, not both";
    if (range) {
      const auto r = index_range(*range);
      if (!r) return at + ".range must be [start, stop] of indexes 0 to 65535";
      out.push_back(ObjectHeaderSpec::Range(gv, vv, r->first, r->second));
    } else if (count) {
      const auto n = count->get_int();
      // Zero is refused, and the upper bound is what the 16-bit cast below can hold.
      if (!n || *n < 1 || *n > 0xFFFF) return at + ".count must be a number 1 to 65535";
      out.push_back(ObjectHeaderSpec::Count(gv, vv, static_cast<uint16_t>(*n)));
    } else {
      // With neither member the header covers the whole group: {"group": 1} becomes All(1, 0).
      out.push_back(ObjectHeaderSpec::All(gv, vv));
    }
  }
  return out;
}

std::variant<std::vector<uint8_t>, std::string> parse_attribute_variations(const json::Value* variations) {
  // An absent or null list stands for the single variation 254; an empty list is an error instead.
  if (!variations || variations->is_null()) return std::vector<uint8_t>{254};
  constexpr size_t MAX_VARIATIONS = 64;
  const char* must = "params.variations must be a list of 1 to 64 variations from 1 to 255";
  if (!variations->is_array() || variations->as_array().empty() || variations->as_array().size() > MAX_VARIATIONS)
    return must;
  std::vector<uint8_t> out;
  for (const auto& v : variations->as_array()) {
    const auto n = v.get_int();
    // Tested before narrowing to a byte, as 256 would otherwise wrap to 0. One bad member refuses
    // the whole list.
    if (!n || *n < 1 || *n > 255) return must;
    out.push_back(static_cast<uint8_t>(*n));
  }
  return out;
}

// Gives an object with one member per attribute, holding its name, type and value; no attributes
// give an empty object.
json::Object attributes_json(const std::vector<dnp3::DeviceAttribute>& attributes) {
  json::Object out;
  for (const auto& a : attributes) {
    // Standard names are looked up for set 0 only. Other sets, and variations the lookup has no
    // name for, get a JSON null as their name.
    const char* name = a.set == 0 ? dnp3::StandardAttributeName(a.variation) : nullptr;
    // The set goes in front unless it is 0, which keeps equal variations of different sets apart:
    // variation 5 is "5" in set 0 and "1.5" in set 1.
    const std::string key =
        a.set == 0 ? std::to_string(a.variation) : std::to_string(a.set) + "." + std::to_string(a.variation);
    out.set(key, json::Object{{"name", name ? json::Value(name) : json::Value()},
                              {"type", dnp3::AttributeTypeToString(a.type)},
                              {"value", attribute_value(a)}});
  }
  return out;
}
