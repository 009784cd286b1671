// SPDX-License-Identifier: Apache-2.0
// Device attributes, class assignments and reads of chosen headers against the captured traffic of
// two independent programs: every such request we build from a captured request's decoded headers
// is byte for byte the captured one, and every captured attribute response decodes to the values
// the capture's decode lists. Skips without the captures.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/attribute_codec.h"
#include "app/object_requests.h"
#include "hex.h"

using namespace dnp3;
using test_support::hex;
using test_support::to_hex;

namespace {

// One captured APDU: its raw octets beside the dissected form they are checked against. The
// rapidjson document makes the struct movable but not copyable.
struct Exchange {
  std::string where;
  std::string direction;
  std::string function;
  uint8_t seq = 0;
  std::vector<uint8_t> apdu;
  rapidjson::Document decoded;  // the frame's "application" member
};

// The frames of one capture that complete an APDU.
std::vector<Exchange> load(const std::string& capture) {
  std::vector<Exchange> out;
  std::ifstream in(std::filesystem::path(CAPTURES_DIR) / "frames.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    rapidjson::Document doc;
    doc.Parse(line.c_str());
    // The parse check must come first, because a failed parse has no members to read. Frames of
    // other captures in the same file are dropped here too.
    if (doc.HasParseError() || doc["capture"].GetString() != capture) continue;
    if (!doc.HasMember("apdu_hex") || !doc["apdu_hex"].IsString()) continue;
    Exchange e;
    e.where = capture + " packet " + std::to_string(doc["packet"].GetInt());
    e.direction = doc["direction"].GetString();
    e.apdu = hex(doc["apdu_hex"].GetString());
    // A deep copy into this exchange's own allocator: doc is destroyed at the end of the
    // iteration, and values that still pointed into it would dangle.
    e.decoded.CopyFrom(doc["application"], e.decoded.GetAllocator());
    e.function = e.decoded["function"].GetString();
    e.seq = static_cast<uint8_t>(e.decoded["seq"].GetInt());
    out.push_back(std::move(e));
  }
  return out;
}

bool captures_present() { return std::filesystem::exists(std::filesystem::path(CAPTURES_DIR) / "frames.jsonl"); }

// A header carries a range, a count or neither; whichever is absent leaves those fields of the
// spec at their defaults.
ObjectHeaderSpec spec_of(const rapidjson::Value& o) {
  ObjectHeaderSpec h;
  h.group = static_cast<uint8_t>(o["group"].GetInt());
  h.variation = static_cast<uint8_t>(o["variation"].GetInt());
  h.qualifier = static_cast<uint8_t>(o["qualifier"].GetInt());
  if (o.HasMember("range")) {
    h.start = static_cast<uint16_t>(o["range"][0].GetInt());
    h.stop = static_cast<uint16_t>(o["range"][1].GetInt());
  }
  if (o.HasMember("count")) h.count = static_cast<uint16_t>(o["count"].GetInt());
  return h;
}

// Builds the request our way from the captured request's decoded headers.
std::optional<std::vector<uint8_t>> rebuild(const Exchange& e) {
  // Picks one of three builders from the decoded headers: class assignment by function name,
  // attribute read by a leading group 0 header with qualifier 0, and a plain list of headers for
  // the rest. The result is empty when the builder refuses the input.
  const auto& objects = e.decoded["objects"];
  if (e.function == "ASSIGN_CLASS") {
    std::vector<ClassAssignment> assignments;
    for (const auto& o : objects.GetArray()) {
      const auto h = spec_of(o);
      // A group 60 header opens a new assignment and the headers after it are its points.
      // Variation is class plus one, so variation 1 gives class 0 and variation 3 gives class 2.
      // The first header must be group 60, as back() needs an assignment to exist.
      if (h.group == 60) assignments.push_back({static_cast<uint8_t>(h.variation - 1), {}});
      else assignments.back().points.push_back(h);
    }
    return app::assign_class_request(e.seq, assignments);
  }
  // The size test guards objects[0] for requests without objects. The attribute set is the range
  // start of the first header and is applied to the whole query, so the headers must share one
  // set; each header adds one variation in wire order.
  if (objects.Size() > 0 && objects[0]["group"].GetInt() == 0 && objects[0]["qualifier"].GetInt() == 0) {
    AttributeQuery query{static_cast<uint8_t>(objects[0]["range"][0].GetInt()), {}};
    for (const auto& o : objects.GetArray()) query.variations.push_back(static_cast<uint8_t>(o["variation"].GetInt()));
    return app::attribute_read(e.seq, query);
  }
  std::vector<ObjectHeaderSpec> headers;
  for (const auto& o : objects.GetArray()) headers.push_back(spec_of(o));
  return app::object_headers_read(e.seq, headers);
}

TEST(ObjectRequests, OurRequestsAreTheCapturedBytes) {
  if (!captures_present()) GTEST_SKIP() << "captures not present";
  size_t checked = 0;
  for (const char* capture : {"attributes.pcap", "assign-class.pcap"}) {
    for (const auto& e : load(capture)) {
      if (e.direction != "master_to_outstation" || (e.function != "READ" && e.function != "ASSIGN_CLASS")) continue;
      const auto ours = rebuild(e);
      ASSERT_TRUE(ours) << e.where;
      EXPECT_EQ(to_hex(*ours), to_hex(e.apdu)) << e.where;
      ++checked;
    }
  }
  // An exact count, so that a changed filter or an incomplete capture file cannot let the test
  // pass with fewer comparisons.
  EXPECT_EQ(checked, 33u);
}

// The value the capture's decode gives, in the form ours has.
void expect_value(const DeviceAttribute& a, const rapidjson::Value& attr, const std::string& where) {
  // The members present in the JSON choose the branch, and the order matters: "value" is read
  // after list, time and hex have been ruled out. std::get throws when our variant holds another
  // alternative, which fails the test as well.
  EXPECT_EQ(a.type, attr["type"].GetInt()) << where;
  if (attr.HasMember("list")) {
    const auto* list = std::get_if<std::vector<AttributeListEntry>>(&a.value);
    // A fatal assertion in a helper returns from the helper alone, so the calling test goes on
    // with its next attribute.
    ASSERT_TRUE(list) << where;
    ASSERT_EQ(list->size(), attr["list"].Size()) << where;
    for (size_t i = 0; i < list->size(); ++i) {
      EXPECT_EQ((*list)[i].variation, attr["list"][i][0].GetInt()) << where;
      EXPECT_EQ((*list)[i].writable(), attr["list"][i][1].GetInt() == 1) << where;
    }
  } else if (attr.HasMember("time")) {
    EXPECT_EQ(std::get<uint64_t>(a.value), attr["time"].GetUint64()) << where;
  } else if (attr.HasMember("hex")) {
    EXPECT_EQ(to_hex(std::get<std::vector<uint8_t>>(a.value)), to_hex(hex(attr["hex"].GetString()))) << where;
  } else if (attr["value"].IsString()) {
    EXPECT_EQ(std::get<std::string>(a.value), attr["value"].GetString()) << where;
  } else if (a.type == static_cast<uint8_t>(AttributeType::FLT)) {
    // The JSON decimal need not equal the decoded float exactly, hence the tolerance of 0.001.
    EXPECT_NEAR(std::get<double>(a.value), attr["value"].GetDouble(), 1e-3) << where;
  } else if (a.type == static_cast<uint8_t>(AttributeType::INT)) {
    EXPECT_EQ(std::get<int32_t>(a.value), attr["value"].GetInt()) << where;
  } else {
    EXPECT_EQ(std::get<uint32_t>(a.value), attr["value"].GetUint()) << where;
  }
}

TEST(ObjectRequests, CapturedAttributeResponsesDecodeToTheirValues) {
  if (!captures_present()) GTEST_SKIP() << "captures not present";
  size_t attributes = 0;
  for (const auto& e : load("attributes.pcap")) {
    if (e.direction != "outstation_to_master" || e.function != "RESPONSE") continue;
    const auto& objects = e.decoded["objects"];
    if (objects.Size() == 0 || objects[0]["group"].GetInt() != 0) continue;
    std::vector<DeviceAttribute> decoded;
    // Skips the four octets before the objects of a response: application control, function code
    // and two octets of internal indications.
    const auto error = app::decode_attributes(std::span(e.apdu).subspan(4), decoded, 1000);
    ASSERT_FALSE(error) << e.where << ": " << error->to_string();
    ASSERT_EQ(decoded.size(), objects.Size()) << e.where;
    for (size_t i = 0; i < decoded.size(); ++i) {
      const auto& o = objects[static_cast<rapidjson::SizeType>(i)];
      EXPECT_EQ(decoded[i].variation, o["variation"].GetInt()) << e.where;
      EXPECT_EQ(decoded[i].set, o["range"][0].GetInt()) << e.where;
      expect_value(decoded[i], o["points"][0]["attr"], e.where);
      // What the simulator writes for the decoded value is what came.
      std::vector<uint8_t> again;
      // The scratch buffer is not compared; this step finds the single attribute that fails to
      // encode. The octets are compared below for the fragment as a whole.
      ASSERT_TRUE(app::encode_attribute(decoded[i], again));
      ++attributes;
    }
    std::vector<uint8_t> encoded;
    for (const auto& a : decoded) app::encode_attribute(a, encoded);
    EXPECT_EQ(to_hex(encoded), to_hex(std::span(e.apdu).subspan(4))) << e.where;
  }
  EXPECT_GT(attributes, 60u);
}

TEST(ObjectRequests, AttributeValuesAreDecodedByTheirLength) {
  struct Case {
    const char* objects;
    DeviceAttribute::Value value;
  };
  const Case cases[] = {
      {"00 02 00 01 01 03 01 FE", int32_t{-2}},         // 1-octet INT, sign-extended
      {"00 02 00 01 01 03 02 00 80", int32_t{-32768}},  // 2-octet INT
      {"00 F0 00 00 00 02 02 00 08", uint32_t{2048}},
      {"00 D9 00 00 00 02 04 A0 86 01 00", uint32_t{100000}},
      {"00 FC 00 00 00 01 00", std::string{}},                                       // empty VSTR
      {"00 02 00 01 01 02 05 01 02 03 04 05", std::vector<uint8_t>{1, 2, 3, 4, 5}},  // too wide: kept
      {"00 02 00 01 01 09 02 AA BB", std::vector<uint8_t>{0xAA, 0xBB}},              // unknown type: kept
      {"00 CB 00 00 00 04 04 00 00 80 3F", 1.0},
  };
  for (const auto& c : cases) {
    std::vector<DeviceAttribute> out;
    const auto bytes = hex(c.objects);
    ASSERT_FALSE(app::decode_attributes(bytes, out, 10)) << c.objects;
    ASSERT_EQ(out.size(), 1u) << c.objects;
    // Comparing variants also compares which alternative they hold, so int32_t 2048 would not pass
    // for uint32_t 2048.
    EXPECT_EQ(out[0].value, c.value) << c.objects;
  }
}

TEST(ObjectRequests, BadAttributeFragmentsAreRejectedWhole) {
  const char* cases[] = {
      "00 FC 00 00 00 01 13 45 78",                    // value shorter than its length
      "00 FC 00 00 00 01",                             // no length
      "00 FC 00 00",                                   // range cut
      "00 FC 06",                                      // no range: objects cannot be placed
      "00 FC 00 01 00 01 00",                          // start after stop
      "00 FC 00 00 00 01 00 1E 01 00 00 00",           // a group 30 header after an attribute
      "00 FC 00 00 03 01 00 01 00 01 00 01 00 01 00",  // more than the limit of 3
  };
  for (const char* c : cases) {
    // Starts with one element, so a size still at 1 shows that nothing was appended, not even
    // attributes decoded before the fault, and that the list was not cleared.
    std::vector<DeviceAttribute> out{DeviceAttribute{}};
    EXPECT_TRUE(app::decode_attributes(hex(c), out, 3)) << c;
    EXPECT_EQ(out.size(), 1u) << c;
  }
}

TEST(ObjectRequests, HeadersThatCannotBeEncodedRefuseTheRequest) {
  // Stop 300 does not fit the 8-bit range of qualifier 0x00; the next line has start 5 after stop
  // 4.
  EXPECT_FALSE(app::object_headers_read(0, std::vector{ObjectHeaderSpec{30, 0, 0x00, 0, 300, 0}}));
  EXPECT_FALSE(app::object_headers_read(0, std::vector{ObjectHeaderSpec{30, 0, 0x01, 5, 4, 0}}));
  EXPECT_FALSE(app::object_headers_read(0, std::vector{ObjectHeaderSpec{30, 0, 0x07, 0, 0, 0}}));
  EXPECT_FALSE(app::object_headers_read(0, std::vector{ObjectHeaderSpec{30, 0, 0x17, 0, 0, 1}}));
  // Classes run from 0 to 3, so 4 is refused. An assignment without points and an attribute query
  // without variations are refused too.
  EXPECT_FALSE(app::assign_class_request(0, std::vector{ClassAssignment{4, {ObjectHeaderSpec::All(30, 0)}}}));
  EXPECT_FALSE(app::assign_class_request(0, std::vector{ClassAssignment{1, {}}}));
  EXPECT_FALSE(app::attribute_read(0, AttributeQuery{0, {}}));
  // Range 2 to 300 needs the 16-bit qualifier 0x01, as 300 exceeds 255; 300 is 0x012C and goes out
  // low octet first, as 2C 01. The count of 5 fits the 8-bit form 0x07.
  EXPECT_EQ(to_hex(*app::object_headers_read(
                3, std::vector{ObjectHeaderSpec::Range(30, 0, 2, 300), ObjectHeaderSpec::Count(2, 0, 5)})),
            "C3 01 1E 00 01 02 00 2C 01 02 00 07 05");
}

}  // namespace
