// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reading members of a request, and the failure texts the operations share.
#include <string>
#include <string_view>

#include "server/json.h"

inline constexpr const char* NOT_CONNECTED = "The specified outstation is not connected";
inline constexpr const char* NO_PARAMS = "The request has no \"params\" object";
inline constexpr const char* PARAMS_NOT_OBJECT = "The request's \"params\" must be an object";
inline constexpr const char* NO_POINTS = "The request's \"params\" has no \"points\" object";

// An object's member; an absent one counts as null.
inline const json::Value& member(const json::Object& object, std::string_view name) {
  static const json::Value absent;
  const json::Value* found = object.find(name);
  return found ? *found : absent;
}
inline const json::Value& member(const json::Value& object, std::string_view name) {
  static const json::Value absent;
  const json::Value* found = object.find(name);
  return found ? *found : absent;
}

// A group value of length zero (an empty object, text or array): passed over and returned as sent.
inline bool is_empty_group(const json::Value& group) {
  return (group.is_object() && group.as_object().empty()) || (group.is_string() && group.as_string().empty()) ||
         (group.is_array() && group.as_array().empty());
}

// Detail of a group whose value is neither an object nor empty.
inline std::string group_error(std::string_view group) {
  return "The points of group " + std::string(group) + " must be an object of point indices";
}
