// SPDX-License-Identifier: Apache-2.0
// Requests are read with RapidJSON's iterative SAX parser into the ordered tree, so that a deep
// payload cannot exhaust the stack and member order survives.
// RapidJSON 1.1 adds an offset to its still unallocated (null) stack on the first push, which is
// harmless but trips clang's pointer-overflow check; that check is off for its functions only.
#ifdef __clang__
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#ifdef __clang__
#pragma clang attribute pop
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "server/json.h"
#include "server/text.h"

namespace json {

namespace {

// Numbers come as text and are converted here: the conversions are exact (shortest round trip
// depends on it), and RapidJSON's own full-precision path misbehaves on some inputs ("0e-58").
Value number(std::string_view text) {
  if (text == "NaN") return Value(std::numeric_limits<double>::quiet_NaN());
  if (text == "Inf" || text == "Infinity") return Value(std::numeric_limits<double>::infinity());
  if (text == "-Inf" || text == "-Infinity") return Value(-std::numeric_limits<double>::infinity());
  const char* first = text.data();
  const char* last = first + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    int64_t i = 0;
    if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) return Value(i);
    uint64_t u = 0;
    if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) return Value(u);
  }
  double d = 0;
  if (auto r = std::from_chars(first, last, d); r.ec == std::errc() && r.ptr == last) return Value(d);
  // Out of range: strtod gives the infinity or zero a reader of JSON expects.
  return Value(std::strtod(std::string(text).c_str(), nullptr));
}

// Objects up to this size look for repeated names by scanning; bigger ones keep a hash index, so
// that a payload with many members costs linear time.
constexpr size_t LINEAR_LOOKUP_MAX = 16;

// Nesting the stack of open containers gets room for at once: a "read" or "write" nests four deep.
constexpr size_t USUAL_DEPTH = 8;

// Members an object gets room for when it opens.
constexpr size_t SMALL_OBJECT = 4;

// Positions of an object's members by name, for objects past LINEAR_LOOKUP_MAX: open addressing
// in one array, so that a request with thousands of members costs no allocation per member.
class NameIndex {
 public:
  bool empty() const { return slots.empty(); }

  // The position of the member named `name`; when there is none, `next` is recorded for it and
  // nothing is returned. Every member of `obj` must be indexed, except the one about to be added.
  std::optional<size_t> find_or_add(const Object& obj, std::string_view name, size_t next) {
    if ((count + 1) * 2 > slots.size()) rebuild(obj, std::max<size_t>(MIN_SLOTS, slots.size() * 2));
    for (size_t i = slot_of(name);; i = (i + 1) & (slots.size() - 1)) {
      if (slots[i] == 0) {
        slots[i] = static_cast<uint32_t>(next + 1);
        ++count;
        return std::nullopt;
      }
      const size_t pos = slots[i] - 1;
      if ((obj.begin() + static_cast<std::ptrdiff_t>(pos))->name == name) return pos;
    }
  }

 private:
  static constexpr size_t MIN_SLOTS = 64;  // a power of two, more than twice LINEAR_LOOKUP_MAX

  size_t slot_of(std::string_view name) const { return std::hash<std::string_view>{}(name) & (slots.size() - 1); }

  void rebuild(const Object& obj, size_t size) {
    slots.assign(size, 0);
    count = 0;
    for (const Member& m : obj) {
      size_t i = slot_of(m.name);
      while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
      slots[i] = static_cast<uint32_t>(++count);
    }
  }

  std::vector<uint32_t> slots;  // member position + 1; 0 is free
  size_t count = 0;
};

class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  TreeBuilder() { stack.reserve(USUAL_DEPTH); }

  // Back to the state of a new builder; the stack keeps its room for the next text.
  void reset() {
    too_deep = false;
    root = Value();
    stack.clear();
  }

  bool too_deep = false;
  Value root;

  bool Null() { return add(Value()); }
  bool Bool(bool b) { return add(Value(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType len, bool) { return add(number(std::string_view(s, len))); }
  bool String(const char* s, rapidjson::SizeType len, bool) { return add(Value(std::string(s, len))); }
  bool Key(const char* s, rapidjson::SizeType len, bool) {
    stack.back().key.assign(s, len);
    return true;
  }
  bool StartObject() {
    // Most request objects hold a few members: one allocation instead of growing 1, 2, 4.
    Object members;
    members.reserve(SMALL_OBJECT);
    return open(Value(std::move(members)));
  }
  bool StartArray() { return open(Value(Array())); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  struct Frame {
    Value container;
    std::string key;
    NameIndex index;
  };
  std::vector<Frame> stack;

  bool open(Value container) {
    if (stack.size() >= MAX_DEPTH) {
      too_deep = true;
      return false;
    }
    stack.push_back(Frame{std::move(container), {}, {}});
    return true;
  }

  bool close() {
    Value done = std::move(stack.back().container);
    stack.pop_back();
    return add(std::move(done));
  }

  bool add(Value v) {
    if (stack.empty()) {
      root = std::move(v);
      return true;
    }
    Frame& f = stack.back();
    if (f.container.is_array()) {
      f.container.as_array().push_back(std::move(v));
      return true;
    }
    Object& obj = f.container.as_object();
    if (obj.size() < LINEAR_LOOKUP_MAX && f.index.empty()) {
      if (Value* existing = obj.find(f.key)) *existing = std::move(v);
      else obj.append(std::move(f.key), std::move(v));
      return true;
    }
    if (const auto pos = f.index.find_or_add(obj, f.key, obj.size()))
      (obj.begin() + static_cast<std::ptrdiff_t>(*pos))->value = std::move(v);
    else obj.append(std::move(f.key), std::move(v));
    return true;
  }
};

// Most requests are one flat object of a few plain strings and small integers
// ({"op": "health", "oid": 1}). Those are read here without the general reader; anything else
// (nesting, escapes, bytes outside printable ASCII, fractions, exponents, long numbers, many
// members) is left to it, so that every error and every unusual value is the reader's own.
class FlatReader {
 public:
  explicit FlatReader(std::string_view text) : at(text.data()), end(text.data() + text.size()) {}

  bool read(Object& members) {
    skip_space();
    if (!take('{')) return false;
    members.reserve(SMALL_OBJECT);
    skip_space();
    if (!take('}')) {
      do {
        skip_space();
        const auto name = plain_string();
        if (!name) return false;
        skip_space();
        if (!take(':')) return false;
        skip_space();
        // The value is read straight into its member: a repeated name keeps its first place.
        Value* value = members.find(*name);
        if (!value) {
          if (members.size() == LINEAR_LOOKUP_MAX) return false;
          value = &members.append_null(*name);
        }
        if (!scalar(*value)) return false;
        skip_space();
      } while (take(','));
      if (!take('}')) return false;
    }
    skip_space();
    return at == end;
  }

 private:
  // Integers of up to this many digits fit an int64_t whatever they are.
  static constexpr size_t SHORT_INTEGER_DIGITS = 18;

  // Printable ASCII other than the quote and the backslash may stand in a text; JSON's four blanks
  // may stand between tokens. The space is both.
  static constexpr uint8_t PLAIN = 1, BLANK = 2;
  static constexpr auto CLASSES = [] {
    std::array<uint8_t, 256> classes{};
    for (int c = 0x20; c < 0x7f; ++c) classes[c] = c == '"' || c == '\\' ? 0 : PLAIN;
    for (const char c : {' ', '\n', '\r', '\t'}) classes[static_cast<unsigned char>(c)] |= BLANK;
    return classes;
  }();
  static bool is(char c, uint8_t kind) { return (CLASSES[static_cast<unsigned char>(c)] & kind) != 0; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  void skip_space() {
    while (at != end && is(*at, BLANK)) ++at;
  }
  bool take(char c) {
    if (at == end || *at != c) return false;
    ++at;
    return true;
  }
  bool take(std::string_view word) {
    if (static_cast<size_t>(end - at) < word.size() || std::string_view(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }

  // A quoted text of plain bytes.
  std::optional<std::string_view> plain_string() {
    if (!take('"')) return std::nullopt;
    const char* start = at;
    while (at != end && is(*at, PLAIN)) ++at;
    if (at == end || *at != '"') return std::nullopt;
    return std::string_view(start, static_cast<size_t>(at++ - start));
  }

  bool scalar(Value& value) {
    if (at == end) return false;
    if (*at == '"') {
      const auto text = plain_string();
      if (!text) return false;
      value.v.emplace<std::string>(*text);
      return true;
    }
    switch (*at) {
      case 't': value.v = true; return take("true");
      case 'f': value.v = false; return take("false");
      case 'n': value.v = nullptr; return take("null");
      default: return short_integer(value);
    }
  }

  bool short_integer(Value& value) {
    const char* start = at;
    take('-');
    const char* digits = at;
    while (at != end && is_digit(*at)) ++at;
    const auto count = static_cast<size_t>(at - digits);
    // No digits, a leading zero before more digits, or a fraction or exponent next: the reader's.
    if (count == 0 || count > SHORT_INTEGER_DIGITS || (*digits == '0' && count > 1)) return false;
    if (at != end && (*at == '.' || *at == 'e' || *at == 'E')) return false;
    int64_t n = 0;
    std::from_chars(start, at, n);
    value.v = n;
    return true;
  }

  const char* at;
  const char* end;
};

}  // namespace

bool read_flat(std::string_view text, Object& members) { return FlatReader(text).read(members); }

std::variant<Value, ParseError> parse(std::string_view text) {
  // Printable ASCII only, so it needs neither the UTF-8 nor the NUL check.
  if (Object members; read_flat(text, members)) return Value(std::move(members));
  return read_general(text);
}

std::variant<Value, ParseError> read_general(std::string_view text) {
  if (auto bad = text::invalid_utf8_at(text))
    return ParseError{"Payload is not valid UTF-8 (byte offset " + std::to_string(*bad) + ")"};

  // The reader would take a NUL byte for the end of the text and ignore what follows it.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
    return ParseError{"Payload contains a NUL byte (byte offset " + std::to_string(nul) + ")"};

  // The text is known to be valid UTF-8 by now, so the reader does not check it again.
  constexpr unsigned FLAGS =
      rapidjson::kParseIterativeFlag | rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag;
  // Reused from text to text: their stacks keep their room instead of being allocated per request.
  thread_local TreeBuilder builder;
  thread_local rapidjson::Reader reader;
  rapidjson::MemoryStream raw(text.data(), text.size());
  const rapidjson::ParseResult result = reader.Parse<FLAGS>(raw, builder);
  const bool too_deep = builder.too_deep;
  Value root = std::move(builder.root);
  builder.reset();
  if (!result) {
    const std::string where = " (at offset " + std::to_string(result.Offset()) + ")";
    if (too_deep) return ParseError{"Nesting deeper than " + std::to_string(MAX_DEPTH) + " levels" + where};
    return ParseError{std::string(rapidjson::GetParseError_En(result.Code())) + where};
  }
  return root;
}

}  // namespace json
