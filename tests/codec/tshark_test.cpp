// An independent check of our encoders: tshark's DNP3 dissector must read every request the
// stack builds without a malformed mark and with every CRC correct. Skips without tshark.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/requests.h"
#include "link/link_frame.h"
#include "pcap_writer.h"
#include "temp_file.h"
#include "transport/segmenter.h"

using namespace dnp3;

namespace {

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

TEST(Tshark, DecodesOurRequestsWithoutErrors) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";

  using Crobs = std::vector<app::IndexedCommand<ControlRelayOutputBlock>>;
  Crobs many;
  for (uint16_t i = 0; i < 40; ++i) many.push_back({ControlRelayOutputBlock(ControlCode::PULSE_ON), i});
  const app::CommandHeader big{many};
  const auto oneByte = IndexQualifierMode::allow_one_byte;

  std::vector<std::vector<uint8_t>> apdus{
      app::DisableUnsolicited(0, ClassField::AllEventClasses()),
      app::ClearRestart(1),
      app::ClassRead(2, ClassField::AllClasses()),
      app::EnableUnsolicited(3, ClassField::AllEventClasses()),
      app::ClassRead(4, ClassField(ClassField::CLASS_1)),
      app::AllObjectsRead(5, {30, 5}),
      app::RangeRead(6, {30, 0}, 2, 5),
      app::DirectOperate(7, ControlRelayOutputBlock(ControlCode::LATCH_ON), 3),
      app::DirectOperate(8, AnalogOutputInt32(250), 1),
      app::DirectOperate(9, AnalogOutputInt16(-7), 2, oneByte),
      app::DirectOperate(10, AnalogOutputFloat32(12.5f), 3),
      app::DirectOperate(11, AnalogOutputDouble64(1.25), 300, oneByte),
      *app::CommandRequest(12, app::FunctionCode::SELECT, {&big, 1}, oneByte),  // two segments
      app::FunctionRequest(13, app::FunctionCode::DELAY_MEASURE),
      app::WriteAbsoluteTime(14, 1600000000000),
      app::WriteLastRecordedTime(15, 1600000000000),
      app::Confirm(3, false),
      app::Confirm(4, true),
  };

  codec_test::PcapWriter pcap;
  transport::Segmenter segmenter;
  size_t frames = 0;
  size_t chunks = 0;
  auto addFrame = [&](const link::LinkHeader& header, std::span<const uint8_t> data) {
    pcap.Add(link::EncodeFrame(header, data));
    ++frames;
    chunks += (data.size() + 15) / 16;
  };
  for (const auto& apdu : apdus) {
    segmenter.Segment(apdu, [&](std::span<const uint8_t> segment) {
      addFrame(link::LinkHeader::UnconfirmedUserData(true, 10, 1), segment);
    });
  }
  addFrame(link::LinkHeader::RequestLinkStatus(true, 10, 1), {});
  addFrame(link::LinkHeader::ResetLinkStates(true, 10, 1), {});
  addFrame(link::LinkHeader::Ack(true, 10, 1), {});
  addFrame(link::LinkHeader::LinkStatus(true, 10, 1), {});
  addFrame(link::LinkHeader::ConfirmedUserData(true, true, 10, 1), segmenter.Segment(app::ClassRead(0, ClassField(2)))[0]);

  const test_support::TempFile file("codec_tshark", ".pcap");
  ASSERT_TRUE(pcap.Save(file.path()));
  const std::string out = RunCommand("tshark -r '" + file.path() + "' -Y dnp3 -V 2>&1");

  EXPECT_EQ(CountOf(out, "Malformed"), 0u) << out;
  EXPECT_EQ(CountOf(out, "Status: Bad"), 0u) << out;
  EXPECT_EQ(CountOf(out, "incorrect"), 0u) << out;
  EXPECT_EQ(CountOf(out, "Data Link Header Checksum Status: Good"), frames) << out;
  EXPECT_EQ(CountOf(out, "Data Chunk Checksum Status: Good"), chunks) << out;
  for (const char* function : {"Direct Operate", "Select", "Read", "Write", "Confirm", "Enable Spontaneous",
                               "Disable Spontaneous", "Delay Measurement"}) {
    EXPECT_NE(out.find(function), std::string::npos) << function;
  }
}

}  // namespace
