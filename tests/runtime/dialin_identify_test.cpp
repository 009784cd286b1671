// SPDX-License-Identifier: Apache-2.0
// Telling who dialled in: the first frames of each connection in dialin.pcap name their
// outstation; the probe a silent caller gets is the master's REQUEST_LINK_STATUS; an outstation's
// networks admit only their addresses.
#include <gtest/gtest.h>

#include "channel/dialin_identify.h"
#include "hex.h"

using namespace dnp3;
using test_support::hex;
using test_support::to_hex;

namespace {

struct FirstFrame {
  const char* connection;
  const char* bytes;
  uint16_t outstation;
  uint16_t master;
};

// The first bytes each outstation sent on its connection in dialin.pcap.
const FirstFrame DIALIN_FIRST_FRAMES[] = {
    {"c1: null unsolicited response", "05 64 0A 44 01 00 0A 00 6E 25 C0 F0 82 80 00 6B 7D", 10, 1},
    {"c2: link keep-alive", "05 64 05 49 01 00 0B 00 95 30", 11, 1},
    {"c3: unknown outstation", "05 64 0A 44 01 00 0C 00 41 09 C0 F0 82 80 00 6B 7D", 12, 1},
    {"c4: its retry, unsolicited seq 1", "05 64 0A 44 01 00 0C 00 41 09 C0 F1 82 80 00 83 BF", 12, 1},
    {"c5: outstation 10 again", "05 64 0A 44 01 00 0A 00 6E 25 C0 F0 82 80 00 6B 7D", 10, 1},
};

TEST(DialInIdentify, FirstFramesOfTheCaptureNameTheirOutstationInAnySplit) {
  for (const auto& first : DIALIN_FIRST_FRAMES) {
    const auto bytes = hex(first.bytes);
    for (size_t split = 1; split < bytes.size(); ++split) {
      CallerIdentifier identifier;
      EXPECT_FALSE(identifier.feed(std::span(bytes).first(split))) << first.connection;
      const auto header = identifier.feed(std::span(bytes).subspan(split));
      ASSERT_TRUE(header) << first.connection << " split " << split;
      EXPECT_EQ(header->src, first.outstation) << first.connection;
      EXPECT_EQ(header->dest, first.master) << first.connection;
      // Every byte is kept for the channel, which processes the identifying frame itself.
      EXPECT_EQ(to_hex(identifier.kept()), to_hex(bytes)) << first.connection;
    }
  }
}

TEST(DialInIdentify, NoiseBadCrcsAndEchoesIdentifyNobody) {
  CallerIdentifier identifier;
  // Garbage, the capture's c1 frame with its header CRC broken, and a master's frame (DIR = 1).
  EXPECT_FALSE(identifier.feed(hex("00 FF 05 00 64")));
  EXPECT_FALSE(identifier.feed(hex("05 64 0A 44 01 00 0A 00 6E 26 C0 F0 82 80 00 6B 7D")));
  EXPECT_FALSE(identifier.feed(hex("05 64 05 8B 0B 00 01 00 A0 6E")));
  EXPECT_EQ(identifier.seen(), (std::vector<std::pair<uint16_t, uint16_t>>{{1, 11}}));
  const auto header = identifier.feed(hex("05 64 05 49 01 00 0B 00 95 30"));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->src, 11);
  EXPECT_EQ(identifier.seen().back(), std::make_pair(uint16_t{11}, uint16_t{1}));
}

TEST(DialInIdentify, ACallerSendingOnlyNoiseOverflows) {
  CallerIdentifier identifier;
  const std::vector<uint8_t> noise(1000, 0x55);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(identifier.feed(noise));
  EXPECT_FALSE(identifier.overflowed());
  EXPECT_FALSE(identifier.feed(noise));
  EXPECT_TRUE(identifier.overflowed());
}

TEST(DialInIdentify, ProbeIsTheMastersRequestLinkStatusToTheOutstation) {
  // The outstation's keep-alive in the capture (05 64 05 49 01 00 0B 00 95 30) with DIR set and the
  // addresses the other way round.
  const auto probe = probe_frame(11, 1);
  EXPECT_EQ(to_hex(probe), "05 64 05 C9 0B 00 01 00 16 18");
  link::FrameParser parser;
  ASSERT_EQ(parser.feed(probe,
                        [](const link::Frame& frame) {
                          EXPECT_EQ(frame.header.function(), link::LinkFunction::PRI_REQUEST_LINK_STATUS);
                          EXPECT_TRUE(frame.header.dir);
                          EXPECT_EQ(frame.header.dest, 11);
                          EXPECT_EQ(frame.header.src, 1);
                        }),
            1u);
}

TEST(DialInIdentify, NetworksAdmitTheirAddressesOnly) {
  struct Case {
    std::vector<std::string> from;
    const char* address;
    bool admitted;
  };
  const Case cases[] = {
      {{}, "203.0.113.9", true},
      {{"10.0.0.0/8"}, "10.200.3.4", true},
      {{"10.0.0.0/8"}, "11.0.0.1", false},
      {{"10.0.0.0/8"}, "::ffff:10.1.2.3", true},
      {{"192.168.1.7"}, "192.168.1.7", true},
      {{"192.168.1.7"}, "192.168.1.8", false},
      {{"127.0.0.0/8", "2001:db8::/32"}, "2001:db8:1::5", true},
      {{"2001:db8::/32"}, "2001:db9::5", false},
      {{"10.1.2.3/8"}, "10.9.9.9", true},  // host bits past the prefix are ignored
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Networks::parse(c.from).admits(asio::ip::make_address(c.address)), c.admitted)
        << c.address << " in " << (c.from.empty() ? "any" : c.from.front());
  }
  for (const char* bad : {"10.0.0.0/33", "example.com", "10.0.0/8", "", "::/129"})
    EXPECT_THROW(Networks::parse({bad}), std::invalid_argument) << bad;
}

}  // namespace
