// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <limits>

#include "server/json.h"

namespace json {

// Looks up and edits objects kept as an ordered sequence of members, and answers small queries on
// the value variant. Names are found by a linear scan that stops at the first match. set() and
// operator[] scan before adding, while the append methods add without looking and so can create
// duplicate names. The constructor goes through set(), so a repeated name keeps its first position
// and its last value.
Object::Object(std::initializer_list<Member> init) {
  for (const Member& m : init) set(m.name, m.value);
}

Value* Object::find(std::string_view name) {
  auto it = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.name == name; });
  return it == members.end() ? nullptr : &it->value;
}

// The cast is sound because the non-const find() changes nothing itself; it only returns a mutable
// pointer, which becomes const again here.
const Value* Object::find(std::string_view name) const { return const_cast<Object*>(this)->find(name); }

Value& Object::operator[](std::string_view name) {
  if (Value* v = find(name)) return *v;
  return append(std::string(name), Value());
}

Value& Object::set(std::string_view name, Value value) {
  if (Value* v = find(name)) {
    *v = std::move(value);
    return *v;
  }
  return append(std::string(name), std::move(value));
}

bool Object::erase(std::string_view name) {
  auto it = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.name == name; });
  if (it == members.end()) return false;
  // Removes the first match only; a duplicate made by append() stays and is what find() returns
  // next.
  members.erase(it);
  return true;
}

Value& Object::append(std::string name, Value value) {
  members.push_back(Member{std::move(name), std::move(value)});
  return members.back().value;
}

Value& Object::append_null(std::string_view name) {
  Member& added = members.emplace_back();
  added.name.assign(name);
  return added.value;
}

// Member order counts: {"a": 1, "b": 2} does not equal {"b": 2, "a": 1}.
bool Object::operator==(const Object& other) const { return members == other.members; }

void Value::set_unsigned(unsigned long long u) {
  // Prefers the signed type whenever the number fits: 9223372036854775807 is stored as int64_t,
  // one more as uint64_t.
  if (u <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) v = static_cast<int64_t>(u);
  else v = static_cast<uint64_t>(u);
}

std::optional<int64_t> Value::get_int() const {
  if (is_int()) return as_int();
  return std::nullopt;
}

const Value* Value::find(std::string_view name) const { return is_object() ? as_object().find(name) : nullptr; }

Value* Value::find(std::string_view name) { return is_object() ? as_object().find(name) : nullptr; }

const char* Value::kind() const {
  // The cases are positions in the variant's list of alternatives, so reordering that list would
  // change these names without a compile error.
  switch (v.index()) {
    case 0: return "null";
    case 1: return "boolean";
    case 2:
    case 3:
    case 4: return "number";
    case 5: return "string";
    case 6: return "array";
    case 7: return "object";
    default: return "text";
  }
}

}  // namespace json
