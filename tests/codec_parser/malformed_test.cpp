// SPDX-License-Identifier: Apache-2.0
// A fragment with one bad header is rejected whole: nothing delivered, and the error names the
// fault, the header and its offset.
#include <gtest/gtest.h>

#include "app/response_parser.h"
#include "hex.h"
#include "recording_handler.h"

using namespace dnp3;
using namespace dnp3::app;
using test_support::hex;
using test_support::RecordingHandler;

namespace {

using E = ParseErrorCode;

struct Case {
  const char* objects;
  ParseErrorCode code;
  uint32_t header;
  size_t offset;
};

// Each fragment starts with a good binary header (6 bytes) that must not be delivered.
constexpr const char* GOOD = "01 02 00 00 00 81 ";

const Case CASES[] = {
    {"1E", E::HEADER_TOO_SHORT, 1, 6},
    {"1E 01", E::HEADER_TOO_SHORT, 1, 6},
    {"14 09 00 00 00", E::UNKNOWN_OBJECT, 1, 6},     // g20v9 does not exist
    {"02 04 17 01 00 81", E::UNKNOWN_OBJECT, 1, 6},  // nor does g2v4
    {"0D 00 06", E::UNKNOWN_OBJECT, 1, 6},           // unknown even with all objects
    {"FF FF 06", E::UNKNOWN_OBJECT, 1, 6},
    {"1E 01 0A 01 00", E::UNKNOWN_QUALIFIER, 1, 6},
    {"1E 01 03 01 00", E::UNKNOWN_QUALIFIER, 1, 6},
    {"1E 01 16 01 00", E::UNKNOWN_QUALIFIER, 1, 6},                        // index prefix on a range
    {"1E 01 4B 01 00", E::UNKNOWN_QUALIFIER, 1, 6},                        // 1-byte size prefixes
    {"01 01 17 01 00 01", E::QUALIFIER_NOT_ALLOWED, 1, 6},                 // packed bits with an index
    {"20 01 07 01 01 00 00 00 00", E::QUALIFIER_NOT_ALLOWED, 1, 6},        // event by count alone
    {"32 01 00 00 00 00 00 00 00 00 00", E::QUALIFIER_NOT_ALLOWED, 1, 6},  // time with a range
    {"33 01 17 01 00 00 00 00 00 00 00", E::QUALIFIER_NOT_ALLOWED, 1, 6},  // CTO with an index
    {"1E 01 5B 01 05 00 01 00 00 00 00", E::QUALIFIER_NOT_ALLOWED, 1, 6},
    {"1E 01 07 01 01 00 00 00 00", E::QUALIFIER_NOT_ALLOWED, 1, 6},
    {"1E 01 00 05", E::RANGE_TRUNCATED, 1, 6},
    {"1E 01 01 00 00 05", E::RANGE_TRUNCATED, 1, 6},
    {"20 01 28 01", E::RANGE_TRUNCATED, 1, 6},
    {"78 01 5B 01 04", E::RANGE_TRUNCATED, 1, 6},
    {"20 01 17 00", E::COUNT_ZERO, 1, 6},
    {"20 01 28 00 00", E::COUNT_ZERO, 1, 6},
    {"32 01 07 00", E::COUNT_ZERO, 1, 6},
    {"34 02 08 00 00", E::COUNT_ZERO, 1, 6},
    {"1E 01 00 05 04 01 00 00 00 00", E::START_AFTER_STOP, 1, 6},
    {"1E 01 01 00 01 FF 00", E::START_AFTER_STOP, 1, 6},
    {"78 01 5B 02 01 00 AA", E::BAD_FREE_FORMAT_COUNT, 1, 6},
    {"78 01 5B 00 01 00 AA", E::BAD_FREE_FORMAT_COUNT, 1, 6},
    {"1E 01 00 00 01 01 00 00 00 00 01 00 00 00", E::OBJECTS_TRUNCATED, 1, 6},  // one byte short
    {"01 01 00 00 08 FF", E::OBJECTS_TRUNCATED, 1, 6},                          // 9 bits need 2 bytes
    {"03 01 00 00 04 FF", E::OBJECTS_TRUNCATED, 1, 6},                          // 5 double bits need 2
    {"20 01 28 02 00 00 00 01 00 00 00 00 01 00", E::OBJECTS_TRUNCATED, 1, 6},
    {"20 01 28 FF FF", E::OBJECTS_TRUNCATED, 1, 6},
    {"1E 01 01 00 00 FF FF", E::OBJECTS_TRUNCATED, 1, 6},
    {"6E 05 00 00 00 41 42", E::OBJECTS_TRUNCATED, 1, 6},
    {"78 01 5B 01 04 00 AA BB CC", E::OBJECTS_TRUNCATED, 1, 6},
    // the fault comes after a CTO and a skipped header: index and offset count them
    {"33 01 07 01 00 80 6E 87 74 01  3C 01 06  1E 01 00 00 00", E::OBJECTS_TRUNCATED, 3, 19},
};

TEST(Malformed, RejectedWholeWithTheFaultNamed) {
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.objects);
    RecordingHandler h;
    const auto error = parse_and_deliver(hex(std::string(GOOD) + c.objects), h);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code) << error->to_string();
    EXPECT_EQ(error->header_index, c.header);
    EXPECT_EQ(error->offset, c.offset);
    EXPECT_TRUE(h.calls.empty());
  }
}

TEST(Malformed, ErrorTextNamesHeaderAndOffset) {
  const auto truncated = hex("1E 01 00 00 04 01 00 00 00 00");
  const auto result = parse_response(truncated);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "OBJECTS_TRUNCATED in header 0 (g30v1 q=0x00) at offset 0");
  const auto short_bytes = hex("3C 01 06 1E");
  const auto short_header = parse_response(short_bytes);
  ASSERT_FALSE(short_header);
  EXPECT_EQ(short_header.error().to_string(), "HEADER_TOO_SHORT in header 1 at offset 3");
}

}  // namespace
