// SPDX-License-Identifier: Apache-2.0
// The simulator's class assignments (ASSIGN_CLASS) and device attributes (group 0), without the
// network.
#include <gtest/gtest.h>

#include "app/attribute_codec.h"
#include "attributes.h"
#include "hex.h"
#include "outstation/outstation.h"

namespace {

using namespace dnp3::outstation;
using dnp3::DeviceAttribute;
using test_support::hex;
using test_support::to_hex;

// Drives an outstation directly, without a socket: requests go in through receive() and answers
// are collected with take_output(). Each test builds its own, so class assignments and events do
// not carry over.
struct Device {
  explicit Device(std::vector<DeviceAttribute> settings = {})
      : outstation(config(settings), default_database(), [](std::string_view, const std::string&) {}) {
    outstation.open({});
    // Drops whatever opening the connection queued, so that ask() finds only the answer to its own
    // request.
    outstation.take_output();
  }
  static OutstationConfig config(const std::vector<DeviceAttribute>& settings) {
    OutstationConfig c;
    // With unsolicited reporting on, an unrequested fragment could stand beside the answer and
    // break the one-output check in ask().
    c.unsolicited = false;
    c.attributes = sim::device_attributes(default_database(), c, settings);
    return c;
  }
  // The response to one request (control with sequence 0): its IIN2 and objects.
  std::pair<uint8_t, std::string> ask(uint8_t function, const char* objects) {
    auto apdu = hex(objects);
    // 0xC0 is FIR and FIN with sequence 0, so READ with "00 FF 06" goes in as C0 01 00 FF 06.
    apdu.insert(apdu.begin(), {0xC0, function});
    outstation.receive(apdu, {});
    const auto out = outstation.take_output();
    EXPECT_EQ(out.size(), 1u);
    // 0xFF differs from every IIN2 value the tests expect, so a missing answer cannot pass as a
    // good one.
    if (out.empty()) return {0xFF, ""};
    // A response starts with control, function, IIN1 and IIN2. IIN1 is left out, so restart and
    // event bits do not disturb the comparisons.
    return {out[0].apdu[3], to_hex(std::span(out[0].apdu).subspan(4))};
  }
  uint8_t event_class(PointKind kind, size_t i) const { return outstation.database().of(kind)[i].event_class; }

  Outstation outstation;
};

constexpr uint8_t READ = 0x01, ASSIGN_CLASS = 0x16;

TEST(SimAssignClass, TheCapturedAssignmentsApplyUntilARestart) {
  Device d;
  // Class 2 <- all analog inputs; class 3 <- counters 0..1; class 0 <- binary input 2.
  const auto [iin2, objects] =
      d.ask(ASSIGN_CLASS, "3C 03 06 1E 00 06 3C 04 06 14 00 01 00 00 01 00 3C 01 06 01 00 00 02 02");
  EXPECT_EQ(iin2, 0);
  EXPECT_EQ(objects, "");
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(d.event_class(PointKind::ANALOG, i), 2) << i;
  // Counter 1 starts in class (1 % 3) + 1 = 2, so 3 proves that the range 0..1 reached its upper
  // end.
  EXPECT_EQ(d.event_class(PointKind::COUNTER, 1), 3);
  EXPECT_EQ(d.event_class(PointKind::COUNTER, 2), 3);  // (2 % 3) + 1 as it was
  EXPECT_EQ(d.event_class(PointKind::BINARY, 2), 0);
  // A change of binary input 2 makes no event now; one of analog 0 is a class 2 event.
  d.outstation.update(PointKind::BINARY, 2, 1, std::nullopt, 0);
  d.outstation.update(PointKind::ANALOG, 0, 5, std::nullopt, 0);
  // IIN1 is the high byte; 0x0E keeps its class 1, 2 and 3 event bits (0x02, 0x04, 0x08). Exactly
  // 0x04 means analog 0 made a class 2 event and binary input 2 made none.
  EXPECT_EQ(d.outstation.iin() >> 8 & 0x0E, 0x04);
  d.outstation.restart();
  // A restart brings back the starting classes: (0 % 3) + 1 = 1 here, and (2 % 3) + 1 = 3 for
  // binary input 2.
  EXPECT_EQ(d.event_class(PointKind::ANALOG, 0), 1);
  EXPECT_EQ(d.event_class(PointKind::BINARY, 2), 3);
}

TEST(SimAssignClass, RefusalsNameTheirCause) {
  struct Case {
    const char* objects;
    uint8_t iin2;
  };
  // IIN2 0x04 is a parameter error and 0x02 an unknown object. The range 00 0A asks for analog
  // inputs 0 to 10 where the last one is 9.
  const Case cases[] = {
      {"3C 03 06 1E 00 17 02 00 05", 0x00},  // index list: analog inputs 0 and 5
      {"1E 00 06", 0x04},                    // no class header before the points
      {"3C 03 06 1E 00 00 00 0A", 0x04},     // past the last analog input
      {"3C 03 06 46 00 06", 0x02},           // no file events here
      {"3C 03 06 32 00 06", 0x02},           // time-and-interval has no events
      {"3C 05 06 1E 00 06", 0x04},           // no class 4
  };
  for (const auto& c : cases) {
    Device d;
    EXPECT_EQ(d.ask(ASSIGN_CLASS, c.objects).first, c.iin2) << c.objects;
  }
  // The accepted index list must touch only the points it names: analog 5 moves from (5 % 3) + 1 =
  // 3 to 2, while analog 3, between the two listed indexes, keeps class 1.
  Device d;
  d.ask(ASSIGN_CLASS, "3C 03 06 1E 00 17 02 00 05");
  EXPECT_EQ(d.event_class(PointKind::ANALOG, 5), 2);
  EXPECT_EQ(d.event_class(PointKind::ANALOG, 1), 2);  // (1 % 3) + 1 as it was
  EXPECT_EQ(d.event_class(PointKind::ANALOG, 3), 1);
}

TEST(SimAttributes, ReadsOfOneAllTheListAndMissingOnes) {
  Device d({*sim::parse_attribute("252=Acme"), *sim::parse_attribute("device_serial_number=SN-7")});
  // The range 00 00 selects attribute set 0. The value follows as type 01 (text), length 04 and
  // the bytes of "Acme".
  EXPECT_EQ(d.ask(READ, "00 FC 00 00 00"), std::make_pair(uint8_t{0}, std::string("00 FC 00 00 00 01 04 41 63 6D 65")));
  EXPECT_EQ(d.ask(READ, "00 EF 00 00 00").second, "00 EF 00 00 00 02 01 0A");  // ten binary inputs

  std::vector<DeviceAttribute> all;
  // Variation 254 asks for all attributes at once; a false result from decode_attributes means
  // that decoding succeeded.
  ASSERT_FALSE(dnp3::app::decode_attributes(hex(d.ask(READ, "00 FE 00 00 00").second), all, 1000));
  ASSERT_GT(all.size(), 10u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.variation < b.variation; }));
  // The attributes come in ascending variation, so the last one is 252, set to "Acme" above.
  EXPECT_EQ(std::get<std::string>(all.back().value), "Acme");

  std::vector<DeviceAttribute> list;
  ASSERT_FALSE(dnp3::app::decode_attributes(hex(d.ask(READ, "00 FF 06").second), list, 10));
  ASSERT_EQ(list.size(), 1u);
  // Variation 255 returns a single attribute whose value lists the available variations, so its
  // length must agree with the read of all.
  EXPECT_EQ(std::get<std::vector<dnp3::AttributeListEntry>>(list[0].value).size(), all.size());

  EXPECT_EQ(d.ask(READ, "00 F4 00 00 00"), std::make_pair(uint8_t{0x01}, std::string()));  // not defined
  EXPECT_EQ(d.ask(READ, "00 FC 00 02 02"), std::make_pair(uint8_t{0x01}, std::string()));  // no set 2
}

TEST(SimAttributes, SettingsAreTypedAsTheStandardSays) {
  struct Case {
    const char* setting;
    const char* encoded;  // null: refused
  };
  // The variation decides the type of the text after "=". 240 is unsigned, so 4096 becomes type
  // 02, length 02 and 00 10, low byte first; 237 is signed, so -2 becomes type 03, length 01 and
  // FE.
  const Case cases[] = {
      {"252=Acme", "00 FC 00 00 00 01 04 41 63 6D 65"},
      {"240=4096", "00 F0 00 00 00 02 02 00 10"},
      {"237=-2", "00 ED 00 00 00 03 01 FE"},
      {"device_latitude=1.5", "00 CD 00 00 00 04 04 00 00 C0 3F"},
      {"200=DEADBEEF", "00 C8 00 00 00 05 04 DE AD BE EF"},
      {"10=private", "00 0A 00 00 00 01 07 70 72 69 76 61 74 65"},
      {"254=x", nullptr},
      {"no_such_name=x", nullptr},
      {"240=big", nullptr},
      {"200=ABC", nullptr},
      {"252", nullptr},
  };
  for (const auto& c : cases) {
    const auto a = sim::parse_attribute(c.setting);
    // Checks acceptance and refusal alike, and stops before a refused setting could be
    // dereferenced.
    ASSERT_EQ(a.has_value(), c.encoded != nullptr) << c.setting;
    if (!a) continue;
    std::vector<uint8_t> out;
    ASSERT_TRUE(dnp3::app::encode_attribute(*a, out));
    EXPECT_EQ(to_hex(out), c.encoded) << c.setting;
  }
}

}  // namespace
