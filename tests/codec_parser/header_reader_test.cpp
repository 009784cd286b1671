// SPDX-License-Identifier: Apache-2.0
// The header reader on requests (as an outstation reads them) and the header log text.
#include <gtest/gtest.h>

#include "app/object_header_reader.h"
#include "app/response_parser.h"
#include "hex.h"

using namespace dnp3::app;
using test_support::hex;

namespace {

std::vector<std::string> describe_all(const std::vector<uint8_t>& bytes, HeaderRules rules) {
  std::vector<std::string> out;
  ObjectHeaderReader reader(bytes, rules);
  while (!reader.done()) {
    auto h = reader.next();
    if (!h) {
      out.push_back(ParseErrorCodeToString(h.error().code));
      break;
    }
    out.push_back(describe(*h));
  }
  return out;
}

TEST(HeaderReader, ReadRequestsCarryNoObjects) {
  // integrity poll, then a range read of g30v0 and an 8-bit count read
  const auto bytes = hex("3C 02 06 3C 03 06 3C 04 06 3C 01 06  1E 00 01 02 00 05 00  02 00 07 03");
  EXPECT_EQ(describe_all(bytes, HeaderRules::REQUEST_NO_OBJECTS),
            (std::vector<std::string>{"g60v2 q=0x06", "g60v3 q=0x06", "g60v4 q=0x06", "g60v1 q=0x06",
                                      "g30v0 q=0x01 range=2..5", "g2v0 q=0x07 count=3"}));
  // The same bytes read as a response: g30v0 has no size.
  EXPECT_EQ(describe_all(bytes, HeaderRules::RESPONSE).back(), "QUALIFIER_NOT_ALLOWED");
}

TEST(HeaderReader, CommandRequestObjectsAreFramed) {
  // DIRECT_OPERATE CROB index 3, then WRITE-style g80v1 7..7 and g50v1 count 1
  const auto bytes =
      hex("0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00  50 01 00 07 07 00"
          "  32 01 07 01 00 80 6E 87 74 01");
  ObjectHeaderReader reader(bytes, HeaderRules::REQUEST_OBJECTS);
  auto crob = reader.next();
  ASSERT_TRUE(crob);
  EXPECT_EQ(crob->count, 1u);
  EXPECT_EQ(crob->prefix_size(), 2u);
  EXPECT_EQ(crob->objects.size(), 13u);
  EXPECT_EQ(crob->objects[0], 0x03);  // index, low byte
  auto iin = reader.next();
  ASSERT_TRUE(iin);
  EXPECT_EQ(describe(*iin), "g80v1 q=0x00 range=7..7");
  EXPECT_EQ(iin->objects.size(), 1u);
  auto time = reader.next();
  ASSERT_TRUE(time);
  EXPECT_EQ(time->offset, 24u);
  EXPECT_EQ(time->header_index, 2u);
  EXPECT_TRUE(reader.done());
}

TEST(HeaderReader, StopsAfterAnError) {
  const auto bytes = hex("1E 01 09 00  3C 01 06");
  ObjectHeaderReader reader(bytes);
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.done());
}

}  // namespace
