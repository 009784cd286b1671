// Requests built by the stack, checked byte for byte against frames of the reference master.
#include <gtest/gtest.h>

#include "app/requests.h"
#include "hex.h"
#include "link/link_frame.h"
#include "transport/segmenter.h"

using namespace dnp3;
using codec_test::Hex;
using codec_test::ToHex;

namespace {

// One request APDU as the master puts it on the wire: one segment, one unconfirmed data frame.
std::string MasterFrame(const std::vector<uint8_t>& apdu, uint8_t transportSeq, uint16_t dest = 10,
                        uint16_t src = 1) {
  transport::Segmenter segmenter;
  segmenter.SetNextSequence(transportSeq);
  auto segments = segmenter.Segment(apdu);
  EXPECT_EQ(segments.size(), 1u);
  return ToHex(link::EncodeFrame(link::LinkHeader::UnconfirmedUserData(true, dest, src), segments.at(0)));
}

struct WorkedExample {
  const char* name;
  std::vector<uint8_t> apdu;
  uint8_t transportSeq;
  const char* frame;
};

TEST(Requests, WorkedExamplesMatchByteForByte) {
  const WorkedExample cases[] = {
      {"class 1 poll", app::ClassRead(0, ClassField(ClassField::CLASS_1)), 0,
       "05 64 0B C4 0A 00 01 00 AC D1 C0 C0 01 3C 02 06 54 E0"},
      {"integrity poll", app::ClassRead(1, ClassField::AllClasses()), 1,
       "05 64 14 C4 0A 00 01 00 8F ED C1 C1 01 3C 02 06 3C 03 06 3C 04 06 3C 01 06 62 01"},
      {"crob latch on", app::DirectOperate(2, ControlRelayOutputBlock(ControlCode::LATCH_ON), 3), 2,
       "05 64 1A C4 0A 00 01 00 8A 1C C2 C2 05 0C 01 28 01 00 03 00 03 01 64 00 00 00 C3 90 "
       "64 00 00 00 00 00 5B"},
      {"analog int32", app::DirectOperate(3, AnalogOutputInt32(250), 1), 3,
       "05 64 14 C4 0A 00 01 00 8F ED C3 C3 05 29 01 28 01 00 01 00 FA 00 00 00 00 3B 64"},
      {"disable unsolicited", app::DisableUnsolicited(0, ClassField::AllEventClasses()), 0,
       "05 64 11 C4 0A 00 01 00 06 15 C0 C0 15 3C 02 06 3C 03 06 3C 04 06 1A 55"},
      {"enable unsolicited", app::EnableUnsolicited(2, ClassField::AllEventClasses()), 2,
       "05 64 11 C4 0A 00 01 00 06 15 C2 C2 14 3C 02 06 3C 03 06 3C 04 06 D3 2F"},
      {"clear restart", app::ClearRestart(5), 5,
       "05 64 0E C4 0A 00 01 00 25 29 C5 C5 02 50 01 00 07 07 00 38 75"},
      {"all objects g2v1", app::AllObjectsRead(6, GroupVariationID(2, 1)), 6,
       "05 64 0B C4 0A 00 01 00 AC D1 C6 C6 01 02 01 06 10 5F"},
      {"solicited confirm", app::Confirm(4, false), 4, "05 64 08 C4 0A 00 01 00 FC 42 C4 C4 00 19 C7"},
      {"unsolicited confirm", app::Confirm(3, true), 5, "05 64 08 C4 0A 00 01 00 FC 42 C5 D3 00 E8 86"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MasterFrame(c.apdu, c.transportSeq), ToHex(Hex(c.frame))) << c.name;
  }
}

}  // namespace
