// SPDX-License-Identifier: Apache-2.0
// The JSON reader and the reply text form, from tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "server/json.h"

namespace {

// Checks the JSON writer and reader against tables of literal texts, and the two reading routes
// against each other. A text that must parse goes through a helper that records a test failure and
// hands back a default value, so the remaining checks still run; a text that must be refused goes
// through one that returns the error detail. The writer's expected texts fix spacing, escapes and
// number forms exactly, and several reader tests write the parsed value out again to compare it in
// one step. The quick reader for flat objects must either agree with the general one or decline.
json::Value parsed(std::string_view text) {
  auto r = json::parse(text);
  if (auto* e = std::get_if<json::ParseError>(&r)) ADD_FAILURE() << text << ": " << e->detail;
  auto* v = std::get_if<json::Value>(&r);
  return v ? *v : json::Value();
}

// The "(parsed)" answer contains none of the error fragments the tests search for, so a text that
// is wrongly accepted fails the check and shows why.
std::string parse_error(std::string_view text) {
  auto r = json::parse(text);
  auto* e = std::get_if<json::ParseError>(&r);
  return e ? e->detail : "(parsed)";
}

// The digits are the fewest that read back as the same double, and whole values keep a ".0" so
// that they stay recognisable as doubles. Plain notation covers 0.0001 up to just under 1e16: 1e15
// is written out in full while 1e16 becomes "1e+16", and 0.00001 becomes "1e-05" with a two-digit
// exponent. NaN and the infinities have no standard JSON form; the words used here are the ones
// the reader accepts.
TEST(JsonWrite, Doubles) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {20.0, "20.0"},
      {12.0, "12.0"},
      {0.1, "0.1"},
      {2.5, "2.5"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000123, "0.000123"},
      {1.5e-7, "1.5e-07"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e20, "1.5e+20"},
      {123456789012345.6, "123456789012345.6"},
      {1234567890123456.0, "1234567890123456.0"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-231.5, "-231.5"},
      {1.0 / 3, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::write(json::Value(c.in)), c.out) << c.out;
}

TEST(JsonWrite, Texts) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain ~ text", R"("plain ~ text")"},
      {"\xc3\xbc\xc3\x9f", R"("\u00fc\u00df")"},
      {"\xe2\x82\xac", R"("\u20ac")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
      {"\" \\ / \n \r \t \b \f", R"("\" \\ / \n \r \t \b \f")"},
      {std::string("\x01\x1f\x7f\0", 4), R"("\u0001\u001f\u007f\u0000")"},
      {"bad \xff byte", R"("bad \ufffd byte")"},
      {"cut \xe2\x82", R"("cut \ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::write(json::Value(c.in)), c.out) << c.out;
}

// Members come out in the order they were given, with a blank after each comma and colon but none
// inside empty containers. The largest uint64_t shows that unsigned values are not squeezed
// through a signed type.
TEST(JsonWrite, CompactFormWithSeparators) {
  json::Object inner{{"value", 231.5}, {"flags", 1}, {"present", true}};
  json::Object o{{"params", json::Object{{"ai", json::Object{{"4", inner}}}}},
                 {"list", json::Array{1, -2, nullptr, false, "x", json::Array{}, json::Object{}}},
                 {"big", json::Value(std::numeric_limits<uint64_t>::max())}};
  EXPECT_EQ(json::write(o), R"({"params": {"ai": {"4": {"value": 231.5, "flags": 1, "present": true}}}, )"
                            R"("list": [1, -2, null, false, "x", [], {}], "big": 18446744073709551615})");
}

TEST(JsonWrite, MemberByMemberAndRawTextGiveTheTreesText) {
  json::Raw entries;
  // The writer appends straight to the text inside the Raw value, without building a tree.
  json::ObjectWriter listed(entries.text);
  // The nested object has to be closed before the next member of the outer one is written, since
  // both append to the same text.
  json::ObjectWriter(listed.key("4")).member("value", 231.5).member("flags", 1).member("name", "a\"b").close();
  listed.member("5", nullptr);
  listed.close();
  json::Object tree{{"4", json::Object{{"value", 231.5}, {"flags", 1}, {"name", "a\"b"}}}, {"5", nullptr}};
  EXPECT_EQ(entries.text, json::write(tree));
  // This comes last because the move gives the text away. Raw text must be embedded as it stands,
  // not quoted like a string.
  EXPECT_EQ(json::write(json::Object{{"ai", std::move(entries)}}), json::write(json::Object{{"ai", tree}}));
}

TEST(JsonRead, KeepsOrderAndTakesRepeatedMembersInFirstPlaceWithLastValue) {
  EXPECT_EQ(json::write(parsed(R"({"b": 1, "a": 2, "b": 3, "c": {"z": 0, "y": 1}})")),
            R"({"b": 3, "a": 2, "c": {"z": 0, "y": 1}})");
  // The same rule past the size where the reader switches to an index, and as the index grows.
  std::string text = "{";
  // Keys k0 to k199 fill places 0 to 199, and the two repeats added below must not lengthen the
  // object: k3 stays in place 3 and k199 in place 199, each with its new value.
  for (int i = 0; i < 200; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  text += R"("k3": "again", "k199": "last"})";
  const json::Value v = parsed(text);
  ASSERT_EQ(v.as_object().size(), 200u);
  EXPECT_EQ(*v.find("k3"), json::Value("again"));
  EXPECT_EQ((v.as_object().begin() + 3)->name, "k3");
  EXPECT_EQ((v.as_object().begin() + 199)->value, json::Value("last"));
  EXPECT_EQ(*v.find("k150"), json::Value(150));
}

// The values sit on the edges of the integer types. 9223372036854775807 is the largest int64_t,
// one more is only held unsigned, and 18446744073709551616 is 2^64, which no 64-bit integer holds,
// so it falls back to a double.
TEST(JsonRead, Numbers) {
  const json::Value v = parsed(
      "[NaN, Infinity, -Infinity, 1, -1, 9223372036854775807, 9223372036854775808, "
      "-9223372036854775808, 18446744073709551616, 2.5, 0.1]");
  const json::Array& a = v.as_array();
  EXPECT_TRUE(std::isnan(a[0].as_double()));
  EXPECT_EQ(a[1].as_double(), INFINITY);
  EXPECT_EQ(a[2].as_double(), -INFINITY);
  EXPECT_EQ(a[3].get_int(), 1);
  EXPECT_EQ(a[4].get_int(), -1);
  EXPECT_EQ(a[5].get_int(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(a[6].as_uint(), 9223372036854775808u);
  EXPECT_EQ(a[7].get_int(), std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(a[8].is_double());  // past 64 bits
  EXPECT_EQ(a[9].as_double(), 2.5);
  EXPECT_EQ(a[10].as_double(), 0.1);
}

TEST(JsonRead, NumbersOutOfRangeOrDegenerate) {
  const json::Value v = parsed("[0e-58, -0.0, 1e-400, 1E2, 0.30000000000000004]");
  const json::Array& a = v.as_array();
  EXPECT_EQ(a[0].as_double(), 0.0);
  // Compares the sign bit because -0.0 == 0.0 is true and would hide a lost sign.
  EXPECT_TRUE(std::signbit(a[1].as_double()));
  // Too small a number quietly becomes zero, unlike one that is too large, which is an error.
  EXPECT_EQ(a[2].as_double(), 0.0);
  EXPECT_EQ(a[3].as_double(), 100.0);
  EXPECT_EQ(json::write(a[4]), "0.30000000000000004");
  // A finite number past the double range is refused by the reader.
  EXPECT_NE(parse_error("[1e400]").find("Number too big"), std::string::npos);
}

// Escaped and raw UTF-8 must give the same bytes; the escaped surrogate pair joins into one
// four-byte character.
TEST(JsonRead, Texts) {
  EXPECT_EQ(parsed(R"("\u00fc\ud83d\ude00\n")").as_string(), "\xc3\xbc\xf0\x9f\x98\x80\n");
  EXPECT_EQ(parsed("\"\xc3\xbc\"").as_string(), "\xc3\xbc");
}

// Offsets count bytes from zero: the unfinished object is 15 bytes long, so its error lies at its
// very end, and the bad byte after the opening quote is at 1. Inputs are std::string so that one
// can contain a NUL. The nesting row has one bracket more than allowed.
TEST(JsonRead, Errors) {
  const struct {
    std::string in;
    const char* detail_part;
  } cases[] = {
      {"", "empty"},
      {R"({"op": "status")", "offset 15"},
      {"{} {}", "root must not be followed"},
      {"\"\xc3\x28\"", "not valid UTF-8 (byte offset 1)"},
      {"\"\xed\xa0\x80\"", "not valid UTF-8"},  // an encoded surrogate
      {"\"\xc0\xaf\"", "not valid UTF-8"},      // overlong
      {std::string("{}\0{", 4), "NUL byte (byte offset 2)"},
      {std::string(json::MAX_DEPTH + 1, '['), "Nesting deeper than 128 levels"},
      {"[nan]", "Invalid value"},
  };
  for (const auto& c : cases)
    EXPECT_NE(parse_error(c.in).find(c.detail_part), std::string::npos) << c.in << " -> " << parse_error(c.in);
}

TEST(JsonRead, FlatObjectsReadTheSameByTheQuickReaderAsByTheGeneralOne) {
  const char* quick[] = {
      R"({"op": "health", "oid": 1})",
      " \t\r\n{\"op\":\"status\",\"rid\":-17}\n",
      "{}",
      R"({"a": 0, "b": -0, "c": 123456789012345678, "d": -123456789012345678})",
      R"({"t": true, "f": false, "n": null, "": "", "s": " spaced out "})",
      R"({"b": 1, "a": 2, "b": "three"})",
  };
  // The asserts end the test at the first text that goes wrong, which also keeps std::get from
  // throwing on an error result.
  for (const char* text : quick) {
    json::Object flat;
    ASSERT_TRUE(json::read_flat(text, flat)) << text;
    auto general = json::read_general(text);
    ASSERT_TRUE(std::holds_alternative<json::Value>(general)) << text;
    EXPECT_EQ(json::Value(flat), std::get<json::Value>(general)) << text;
  }
  // Valid or not, these are the general reader's: its values and its error texts.
  std::string many = "{";
  // Builds 17 members, k0 to k16, each simple enough for the quick reader, so that their number
  // alone is what makes it decline.
  for (int i = 0; i <= 16; ++i) many += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": 1";
  many += "}";
  const std::string general_only[] = {
      R"({"n": 1234567890123456789})",  // 19 digits may not fit
      R"({"n": 1.5})",
      R"({"n": 1e2})",
      R"({"n": 01})",
      R"({"n": -})",
      R"({"n": NaN})",
      R"({"n": -Infinity})",
      R"({"s": "a\"b"})",
      "{\"s\": \"a\tb\"}",  // a blank between tokens, not inside a text
      "{\"s\": \"\xc3\xbc\"}",
      "{\"s\": \"\x7f\"}",
      R"({"a": [1]})",
      R"({"a": {}})",
      R"([1])",
      R"({"a": 1} {})",
      R"({"a": 1,})",
      R"({"a" 1})",
      R"({"a": tru})",
      R"({"a": 1)",
      many,
  };
  for (const auto& text : general_only) {
    json::Object flat;
    EXPECT_FALSE(json::read_flat(text, flat)) << text;
  }
}

// Exactly MAX_DEPTH levels must still parse; the table of errors covers one level more. Nested
// single-element arrays have no separators, so the written text equals the input.
TEST(JsonRead, DepthLimitIsExact) {
  const std::string deepest = std::string(json::MAX_DEPTH, '[') + std::string(json::MAX_DEPTH, ']');
  EXPECT_EQ(json::write(parsed(deepest)), deepest.substr(0, json::MAX_DEPTH) + deepest.substr(json::MAX_DEPTH));
  // Far too deep is refused without touching the stack.
  EXPECT_NE(parse_error(std::string(1000000, '[')).find("Nesting"), std::string::npos);
}

}  // namespace
