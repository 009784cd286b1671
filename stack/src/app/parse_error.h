// SPDX-License-Identifier: Apache-2.0
#pragma once
// Typed errors of the object-header parser: what was wrong, in which header, at which byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace dnp3::app {

enum class ParseErrorCode : uint8_t {
  HEADER_TOO_SHORT,       // fewer than 3 bytes left for group, variation and qualifier
  UNKNOWN_OBJECT,         // group/variation this stack does not know
  UNKNOWN_QUALIFIER,      // qualifier byte outside the accepted set
  QUALIFIER_NOT_ALLOWED,  // a known object with a qualifier it may not use in a response
  RANGE_TRUNCATED,        // the range, count or size field runs past the end
  COUNT_ZERO,             // count qualifier with a count of 0
  START_AFTER_STOP,       // range qualifier with start > stop
  BAD_FREE_FORMAT_COUNT,  // free-format header whose count is not 1
  OBJECTS_TRUNCATED,      // fewer object bytes than the header announces
};

const char* ParseErrorCodeToString(ParseErrorCode code);

struct ParseError {
  ParseErrorCode code = ParseErrorCode::HEADER_TOO_SHORT;
  uint32_t header_index = 0;  // 0-based position of the faulty header in the fragment
  size_t offset = 0;          // byte offset of that header within the object bytes
  uint8_t group = 0;
  uint8_t variation = 0;
  uint8_t qualifier = 0;

  // e.g. "OBJECTS_TRUNCATED in header 2 (g30v1 q=0x01) at offset 17"
  std::string to_string() const;
};

// A decoded value or the reason it could not be decoded.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(ParseError error) : v_(error) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  const ParseError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ParseError> v_;
};

}  // namespace dnp3::app
