#include <gtest/gtest.h>

#include <string>

#include "hex.h"
#include "link/crc.h"
#include "link/frame_parser.h"
#include "link/link_frame.h"

using namespace dnp3::link;
using codec_test::Hex;
using codec_test::ToHex;

namespace {

TEST(Crc, CheckValueAndTableEntries) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16Dnp({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xEA82);
  EXPECT_EQ(Crc16Dnp(Hex("05 64 05 C9 0A 00 01 00")), 0xDAFE);
}

}  // namespace
