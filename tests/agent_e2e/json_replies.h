// SPDX-License-Identifier: Apache-2.0
#pragma once
// Replies read with the agent's own JSON reader (link agentcore).
#include <string>

#include "server/json.h"

namespace agent_e2e {

// The reply's value; null when it is not JSON.
inline json::Value parsed(const std::string& text) {
  auto result = json::parse(text);
  if (auto* value = std::get_if<json::Value>(&result)) return std::move(*value);
  return json::Value();
}

// The integer member `name` of `object`, or -1.
inline int64_t int_of(const json::Value& object, const char* name) {
  const json::Value* v = object.find(name);
  return v && v->get_int() ? *v->get_int() : -1;
}

}  // namespace agent_e2e
