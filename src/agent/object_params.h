// SPDX-License-Identifier: Apache-2.0
#pragma once
// The JSON forms of chosen objects: the points of a class assignment ({"ai": [0, 9], "bi": "all"}),
// the objects of a poll ({"group": 30, "variation": 0, "range": [0, 9]}), the variations of an
// attribute read, and device attributes as replies show them. Each parser gives its typed value or
// the detail of the error reply that names what is wrong.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dnp3stack/object_requests.h"
#include "server/json.h"

// Assignments in one request or config, and points and objects in one assignment or poll: far
// more than a device needs, few enough that the request stays within one fragment.
inline constexpr size_t MAX_ASSIGNMENTS = 16;
inline constexpr size_t MAX_POLL_OBJECTS = 32;

// {"class": 0..3, "points": {KEY: [start, stop] | "all", ...}}; `where` names the object in the
// detail ("params", "config.assign_class[1]").
std::variant<dnp3::ClassAssignment, std::string> parse_class_assignment(const json::Object& object,
                                                                        std::string_view where);
json::Object class_assignment_json(const dnp3::ClassAssignment& assignment);

// [{"group": G, "variation": V, "range": [a, b] | "count": n}, ...]: static and event groups only.
std::variant<std::vector<dnp3::ObjectHeaderSpec>, std::string> parse_poll_objects(const json::Value* objects);

// [252, 250, ...] (none or null: all, g0v254): variations 1 to 255.
std::variant<std::vector<uint8_t>, std::string> parse_attribute_variations(const json::Value* variations);

// {"252": {"name": ..., "type": "VSTR", "value": ...}, ...}; attributes of other sets than 0 are
// keyed "SET.VARIATION" and have a null name.
json::Object attributes_json(const std::vector<dnp3::DeviceAttribute>& attributes);
