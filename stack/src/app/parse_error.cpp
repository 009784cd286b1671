// SPDX-License-Identifier: Apache-2.0
#include "app/parse_error.h"

#include <cstdio>

namespace dnp3::app {

// Turns a parse error into one line of text: the name of its code, then the position of the faulty
// header.
const char* ParseErrorCodeToString(ParseErrorCode code) {
  switch (code) {
    case ParseErrorCode::HEADER_TOO_SHORT: return "HEADER_TOO_SHORT";
    case ParseErrorCode::UNKNOWN_OBJECT: return "UNKNOWN_OBJECT";
    case ParseErrorCode::UNKNOWN_QUALIFIER: return "UNKNOWN_QUALIFIER";
    case ParseErrorCode::QUALIFIER_NOT_ALLOWED: return "QUALIFIER_NOT_ALLOWED";
    case ParseErrorCode::RANGE_TRUNCATED: return "RANGE_TRUNCATED";
    case ParseErrorCode::COUNT_ZERO: return "COUNT_ZERO";
    case ParseErrorCode::START_AFTER_STOP: return "START_AFTER_STOP";
    case ParseErrorCode::BAD_FREE_FORMAT_COUNT: return "BAD_FREE_FORMAT_COUNT";
    case ParseErrorCode::OBJECTS_TRUNCATED: return "OBJECTS_TRUNCATED";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new code lacks a name.
  return "UNKNOWN";
}

std::string ParseError::to_string() const {
  char buf[128];
  // Fewer than three bytes were left, so group, variation and qualifier are left out instead of
  // printed as if they had been read.
  if (code == ParseErrorCode::HEADER_TOO_SHORT) {
    std::snprintf(buf, sizeof buf, "%s in header %u at offset %zu", ParseErrorCodeToString(code), header_index, offset);
  } else {
    std::snprintf(buf, sizeof buf, "%s in header %u (g%uv%u q=0x%02X) at offset %zu", ParseErrorCodeToString(code),
                  header_index, unsigned{group}, unsigned{variation}, unsigned{qualifier}, offset);
  }
  return buf;
}

}  // namespace dnp3::app
