// SPDX-License-Identifier: Apache-2.0
#pragma once
// The JSON value tree of requests and replies. Objects keep their members in insertion order,
// since handlers visit groups and points in the order the client sent them.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Value;
struct Member;

using Array = std::vector<Value>;

// JSON text already in the reply text form, written out as it stands. Only replies hold it: an
// operation that formats many entries writes them into one text instead of a node per entry.
struct Raw {
  std::string text;
  bool operator==(const Raw& other) const = default;
};

// Members in insertion order. Setting a name that exists replaces its value in place.
class Object {
 public:
  Object() = default;
  Object(std::initializer_list<Member> init);
  // Declared here and defaulted below Member, so that nothing needs Member complete before it is.
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  Value* find(std::string_view name);
  const Value* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // The member's value, inserted as null at the end when absent.
  Value& operator[](std::string_view name);
  // Inserts at the end, or replaces the value of an existing member where it stands.
  Value& set(std::string_view name, Value value);
  bool erase(std::string_view name);

  // Appends without looking for an existing member; the caller knows the name is new.
  Value& append(std::string name, Value value);
  // The same with a null value, made in its place for the caller to set.
  Value& append_null(std::string_view name);

  size_t size() const;
  bool empty() const;
  void reserve(size_t count);
  size_t capacity() const;
  // Removes every member and keeps the room they took.
  void clear();
  std::vector<Member>::iterator begin();
  std::vector<Member>::iterator end();
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members;
};

class Value {
 public:
  using Storage = std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, Array, Object, Raw>;

  Value() : v(nullptr) {}
  Value(std::nullptr_t) : v(nullptr) {}
  Value(bool b) : v(b) {}
  Value(int i) : v(static_cast<int64_t>(i)) {}
  Value(long i) : v(static_cast<int64_t>(i)) {}
  Value(long long i) : v(static_cast<int64_t>(i)) {}
  Value(unsigned u) : v(static_cast<int64_t>(u)) {}
  // Unsigned values that fit are kept as int64 so that equal numbers compare equal.
  Value(unsigned long u) { set_unsigned(u); }
  Value(unsigned long long u) { set_unsigned(u); }
  Value(double d) : v(d) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(std::string_view s) : v(std::string(s)) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(Array a) : v(std::move(a)) {}
  Value(Object o);
  Value(Raw r) : v(std::move(r)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
  bool is_bool() const { return std::holds_alternative<bool>(v); }
  bool is_int() const { return std::holds_alternative<int64_t>(v); }
  bool is_uint() const { return std::holds_alternative<uint64_t>(v); }
  bool is_double() const { return std::holds_alternative<double>(v); }
  bool is_number() const { return is_int() || is_uint() || is_double(); }
  bool is_string() const { return std::holds_alternative<std::string>(v); }
  bool is_array() const { return std::holds_alternative<Array>(v); }
  bool is_object() const { return std::holds_alternative<Object>(v); }

  // Accessors of the held alternative; they throw std::bad_variant_access on a mismatch.
  bool as_bool() const { return std::get<bool>(v); }
  int64_t as_int() const { return std::get<int64_t>(v); }
  uint64_t as_uint() const { return std::get<uint64_t>(v); }
  double as_double() const { return std::get<double>(v); }
  const std::string& as_string() const { return std::get<std::string>(v); }
  std::string& as_string() { return std::get<std::string>(v); }
  const Array& as_array() const { return std::get<Array>(v); }
  Array& as_array() { return std::get<Array>(v); }
  const Object& as_object() const { return std::get<Object>(v); }
  Object& as_object() { return std::get<Object>(v); }

  // The value as a signed 64-bit integer when it is an integer that fits (no doubles).
  std::optional<int64_t> get_int() const;

  // Member lookup on an object; nullptr for a missing member or a value that is not an object.
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);

  // A short name of the kind of value ("object", "array", "string", "number", "boolean", "null";
  // "text" for a Raw).
  const char* kind() const;

  bool operator==(const Value& other) const { return v == other.v; }

  Storage v;

 private:
  void set_unsigned(unsigned long long u);
};

struct Member {
  std::string name;
  Value value;
  bool operator==(const Member& other) const = default;
};

// Defined here, where Member is complete: vector's members are constexpr and get instantiated on
// first use.
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline Object::~Object() = default;
inline size_t Object::size() const { return members.size(); }
inline bool Object::empty() const { return members.empty(); }
inline void Object::reserve(size_t count) { members.reserve(count); }
inline size_t Object::capacity() const { return members.capacity(); }
inline void Object::clear() { members.clear(); }
inline std::vector<Member>::iterator Object::begin() { return members.begin(); }
inline std::vector<Member>::iterator Object::end() { return members.end(); }
inline std::vector<Member>::const_iterator Object::begin() const { return members.begin(); }
inline std::vector<Member>::const_iterator Object::end() const { return members.end(); }
inline Value::Value(Object o) : v(std::move(o)) {}

// The reply text form: one line, ", " and ": " separators, printable ASCII raw and everything else
// escaped, shortest round-trip doubles, NaN/Infinity/-Infinity as bare words.
std::string write(const Value& value);
void write(const Value& value, std::string& out);
// A double in the reply text form ("12.0", "1e-05", "1.5e+20", "NaN").
std::string format_double(double d);
// A text as a quoted JSON string in the reply text form.
void write_string(std::string_view text, std::string& out);

// Writes one object straight into reply text, member by member, for replies with many entries.
// Construct, add members, then close().
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out(out) { out += '{'; }
  ObjectWriter& member(std::string_view name, const Value& value) {
    write(value, key(name));
    return *this;
  }
  // Starts a member and returns the text its value is to be appended to.
  std::string& key(std::string_view name) {
    if (!first) out += ", ";
    first = false;
    write_string(name, out);
    out += ": ";
    return out;
  }
  void close() { out += '}'; }

 private:
  std::string& out;
  bool first = true;
};

// Deepest nesting of arrays and objects a request may have; deeper ones are refused by the reader
// rather than risking the stack on what follows (destruction, writing).
constexpr size_t MAX_DEPTH = 128;

struct ParseError {
  std::string detail;  // what is wrong and where, for the parse-error reply
};

// Reads one JSON text: standard JSON plus NaN, Infinity and -Infinity; a repeated member keeps the
// place of its first occurrence and the value of its last; the text must be valid UTF-8.
std::variant<Value, ParseError> parse(std::string_view text);

// The two ways parse() reads: a quick one for a flat object of plain strings and short integers,
// into `members`, which must be empty (false when the text is anything else, valid or not, and
// `members` is then of no use), and the general one. Tests and the fuzz target hold them to the
// same result.
bool read_flat(std::string_view text, Object& members);
std::variant<Value, ParseError> read_general(std::string_view text);

}  // namespace json
