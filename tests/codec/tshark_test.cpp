// SPDX-License-Identifier: Apache-2.0
// An independent check of our encoders: tshark's DNP3 dissector must read every request the
// stack builds without a malformed mark and with every CRC correct. Skips without tshark.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/object_requests.h"
#include "app/requests.h"
#include "channel/dialin_identify.h"
#include "link/link_frame.h"
#include "pcap_writer.h"
#include "run_command.h"
#include "temp_file.h"
#include "transport/segmenter.h"

using namespace dnp3;

namespace {

// The search resumes one character after the last hit, so overlapping matches count as well.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

using codec_test::run_command;

TEST(Tshark, DecodesOurRequestsWithoutErrors) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";

  using Crobs = std::vector<app::IndexedCommand<ControlRelayOutputBlock>>;
  Crobs many;
  // A control block takes 11 octets and an index below 256 one more, so 40 of them make 480
  // octets. A transport segment carries at most 249, which forces the split that the SELECT below
  // exercises.
  for (uint16_t i = 0; i < 40; ++i) many.push_back({ControlRelayOutputBlock(ControlCode::PULSE_ON), i});
  const app::CommandHeader big{many};
  // Permits a one-octet index where it fits: index 2 below can use it, 300 cannot and needs two
  // octets.
  const auto one_byte = IndexQualifierMode::allow_one_byte;

  // The builders marked with a star return an optional that is dereferenced unchecked, so their
  // inputs must stay ones that can be encoded.
  std::vector<std::vector<uint8_t>> apdus{
      app::disable_unsolicited(0, ClassField::AllEventClasses()),
      app::clear_restart(1),
      app::class_read(2, ClassField::AllClasses()),
      app::enable_unsolicited(3, ClassField::AllEventClasses()),
      app::class_read(4, ClassField(ClassField::CLASS_1)),
      app::all_objects_read(5, {30, 5}),
      app::range_read(6, {30, 0}, 2, 5),
      app::DirectOperate(7, ControlRelayOutputBlock(ControlCode::LATCH_ON), 3),
      app::DirectOperate(8, AnalogOutputInt32(250), 1),
      app::DirectOperate(9, AnalogOutputInt16(-7), 2, one_byte),
      app::DirectOperate(10, AnalogOutputFloat32(12.5f), 3),
      app::DirectOperate(11, AnalogOutputDouble64(1.25), 300, one_byte),
      *app::command_request(12, app::FunctionCode::SELECT, {&big, 1}, one_byte),  // two segments
      app::function_request(13, app::FunctionCode::DELAY_MEASURE),
      app::write_absolute_time(14, 1600000000000),
      app::write_last_recorded_time(15, 1600000000000),
      *app::attribute_read(0, AttributeQuery{}),
      *app::attribute_read(1, AttributeQuery{0, {255}}),
      *app::attribute_read(2, AttributeQuery{0, {252, 250, 248, 240}}),
      *app::object_headers_read(3, std::vector{ObjectHeaderSpec::Range(1, 2, 0, 3),
                                               ObjectHeaderSpec::Range(30, 0, 2, 300), ObjectHeaderSpec::All(20, 0),
                                               ObjectHeaderSpec::Count(2, 0, 5), ObjectHeaderSpec::Count(32, 1, 400)}),
      *app::assign_class_request(4, std::vector{ClassAssignment{2, {ObjectHeaderSpec::Range(30, 0, 0, 9)}},
                                                ClassAssignment{0, {ObjectHeaderSpec::All(1, 0)}}}),
      app::confirm(3, false),
      app::confirm(4, true),
  };

  codec_test::PcapWriter pcap;
  transport::Segmenter segmenter;
  size_t frames = 0;
  size_t chunks = 0;
  // Counts what tshark has to confirm. A link frame has one checksum for its header and one for
  // each block of up to 16 data octets, so the count rounds up: 17 octets make 2 chunks and an
  // empty frame makes 0.
  auto add_frame = [&](const link::LinkHeader& header, std::span<const uint8_t> data) {
    pcap.add(link::encode_frame(header, data));
    ++frames;
    chunks += (data.size() + 15) / 16;
  };
  for (const auto& apdu : apdus) {
    // One frame for each transport segment; the long SELECT adds two.
    segmenter.segment(apdu, [&](std::span<const uint8_t> segment) {
      add_frame(link::LinkHeader::unconfirmed_user_data(true, 10, 1), segment);
    });
  }
  // Link-layer frames without data: they raise the frame count and leave the chunk count alone.
  add_frame(link::LinkHeader::request_link_status(true, 10, 1), {});
  add_frame(link::LinkHeader::reset_link_states(true, 10, 1), {});
  add_frame(link::LinkHeader::ack(true, 10, 1), {});
  add_frame(link::LinkHeader::link_status(true, 10, 1), {});
  // The class read is short enough for one segment, so element 0 holds the whole APDU.
  add_frame(link::LinkHeader::confirmed_user_data(true, true, 10, 1),
            segmenter.segment(app::class_read(0, ClassField(2)))[0]);

  const test_support::TempFile file("codec_tshark", ".pcap");
  ASSERT_TRUE(pcap.save(file.path()));
  // Error output is merged in, so that a failed run explains itself in the messages below.
  const std::string out = run_command("tshark -r '" + file.path() + "' -Y dnp3 -V 2>&1");

  // These three checks also pass on empty output; the exact checksum counts after them show that
  // tshark really read the frames.
  EXPECT_EQ(count_of(out, "Malformed"), 0u) << out;
  EXPECT_EQ(count_of(out, "Status: Bad"), 0u) << out;
  EXPECT_EQ(count_of(out, "incorrect"), 0u) << out;
  EXPECT_EQ(count_of(out, "Data Link Header Checksum Status: Good"), frames) << out;
  EXPECT_EQ(count_of(out, "Data Chunk Checksum Status: Good"), chunks) << out;
  // The words are those of tshark's dissector, not of our enums: it says Enable Spontaneous where
  // FunctionCodeToString says ENABLE_UNSOLICITED.
  for (const char* function :
       {"Direct Operate", "Select", "Read", "Write", "Confirm", "Enable Spontaneous", "Disable Spontaneous",
        "Delay Measurement", "Assign Classes", "Device Attributes - Device Manufacturers Name"}) {
    EXPECT_NE(out.find(function), std::string::npos) << function;
  }
}

}  // namespace

namespace {

// The probe a silent dial-in caller gets: tshark reads it as the master's link-status request to the
// outstation, the function and addresses of an outstation's keep-alive the other way round.
TEST(Tshark, DecodesTheDialInProbeAsRequestLinkStatus) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  codec_test::PcapWriter pcap;
  // Destination 11 comes first, then source 1, as the expectations below show.
  pcap.add(dnp3::probe_frame(11, 1));
  const test_support::TempFile file("codec_tshark_probe", ".pcap");
  ASSERT_TRUE(pcap.save(file.path()));
  const std::string out = run_command("tshark -r '" + file.path() + "' -Y dnp3 -V 2>&1");
  EXPECT_NE(out.find("Request Link Status"), std::string::npos) << out;
  EXPECT_NE(out.find("Destination: 11"), std::string::npos) << out;
  // The line end is part of the pattern: without it, a source such as 11 would match too.
  EXPECT_NE(out.find("Source: 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Data Link Header Checksum Status: Good"), std::string::npos) << out;
}

}  // namespace
