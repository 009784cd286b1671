// SPDX-License-Identifier: Apache-2.0
// Requests built by the stack, checked byte for byte against the captured requests of a master.
#include <gtest/gtest.h>

#include "app/requests.h"
#include "hex.h"
#include "link/link_frame.h"
#include "transport/segmenter.h"

using namespace dnp3;
using test_support::hex;
using test_support::to_hex;

namespace {

// Compares encoder output with fixed byte strings. Most tests go through expect_frames, which
// hands each APDU to master_frame; that adds the transport header and the link framing with its
// CRCs, and the hex text is then compared. The last two tests look at the bare APDU instead, where
// ordering, qualifier choice and size limits show without framing around them. The cases share no
// state, so each one names the application and transport sequence numbers it expects.
constexpr uint16_t OUTSTATION = 10;
constexpr uint16_t MASTER = 1;

// One request APDU as the master puts it on the wire: one segment in one link frame.
std::string master_frame(const std::vector<uint8_t>& apdu, uint8_t transport_seq,
                         link::LinkHeader header = link::LinkHeader::unconfirmed_user_data(true, OUTSTATION, MASTER)) {
  // A new segmenter for each call keeps cases independent. With the sequence set first, a single
  // segment starts with 0xC0 plus that number, so 17 gives D1.
  transport::Segmenter segmenter;
  segmenter.set_next_sequence(transport_seq);
  auto segments = segmenter.segment(apdu);
  // The expectation does not stop the function, so at(0) below turns an empty result into an
  // exception, which gtest reports as a failure, instead of an out-of-bounds read.
  EXPECT_EQ(segments.size(), 1u);
  return to_hex(link::encode_frame(header, segments.at(0)));
}

// transport_seq is separate from the application sequence already inside apdu: the captured class
// 2+3 poll has 13 in the first (CD) and 10 in the second (CA).
struct RequestCase {
  const char* name;
  std::vector<uint8_t> apdu;
  uint8_t transport_seq;
  const char* frame;
};

void expect_frames(std::initializer_list<RequestCase> cases,
                   link::LinkHeader header = link::LinkHeader::unconfirmed_user_data(true, OUTSTATION, MASTER)) {
  // The expected text is decoded and printed again, so tables may write bytes with or without
  // spaces.
  for (const auto& c : cases) EXPECT_EQ(master_frame(c.apdu, c.transport_seq, header), to_hex(hex(c.frame))) << c.name;
}

// One operation with equal on and off times. With 100 for both, the object reads 01 for the count,
// then 64 00 00 00 twice, then a zero status byte.
ControlRelayOutputBlock crob(ControlCode code, uint32_t on_off) {
  return ControlRelayOutputBlock(code, 1, on_off, on_off);
}

TEST(Requests, WorkedExamples) {
  // The length byte counts five header bytes plus the data, without CRCs: the class 1 poll has six
  // data bytes, hence 0B. Data is cut into blocks of 16 bytes, each followed by its own CRC, which
  // is why C3 90 sits in the middle of the latch on command. In the unsolicited confirm, D3 is
  // sequence 3 with the 0x10 bit set on top of C0.
  expect_frames({
      {"class 1 poll", app::class_read(0, ClassField(ClassField::CLASS_1)), 0,
       "05 64 0B C4 0A 00 01 00 AC D1 C0 C0 01 3C 02 06 54 E0"},
      {"integrity poll", app::class_read(1, ClassField::AllClasses()), 1,
       "05 64 14 C4 0A 00 01 00 8F ED C1 C1 01 3C 02 06 3C 03 06 3C 04 06 3C 01 06 62 01"},
      {"crob latch on", app::DirectOperate(2, ControlRelayOutputBlock(ControlCode::LATCH_ON), 3), 2,
       "05 64 1A C4 0A 00 01 00 8A 1C C2 C2 05 0C 01 28 01 00 03 00 03 01 64 00 00 00 C3 90 "
       "64 00 00 00 00 00 5B"},
      {"analog int32", app::DirectOperate(3, AnalogOutputInt32(250), 1), 3,
       "05 64 14 C4 0A 00 01 00 8F ED C3 C3 05 29 01 28 01 00 01 00 FA 00 00 00 00 3B 64"},
      {"disable unsolicited", app::disable_unsolicited(0, ClassField::AllEventClasses()), 0,
       "05 64 11 C4 0A 00 01 00 06 15 C0 C0 15 3C 02 06 3C 03 06 3C 04 06 1A 55"},
      {"enable unsolicited", app::enable_unsolicited(2, ClassField::AllEventClasses()), 2,
       "05 64 11 C4 0A 00 01 00 06 15 C2 C2 14 3C 02 06 3C 03 06 3C 04 06 D3 2F"},
      {"clear restart", app::clear_restart(5), 5, "05 64 0E C4 0A 00 01 00 25 29 C5 C5 02 50 01 00 07 07 00 38 75"},
      {"all objects g2v1", app::all_objects_read(6, GroupVariationID(2, 1)), 6,
       "05 64 0B C4 0A 00 01 00 AC D1 C6 C6 01 02 01 06 10 5F"},
      {"solicited confirm", app::confirm(4, false), 4, "05 64 08 C4 0A 00 01 00 FC 42 C4 C4 00 19 C7"},
      {"unsolicited confirm", app::confirm(3, true), 5, "05 64 08 C4 0A 00 01 00 FC 42 C5 D3 00 E8 86"},
  });
}

// One frame of each kind of request the captured master sent, with its own
// transport and application sequence numbers.
TEST(Requests, CapturedRequests) {
  // Values are little-endian: -7 as 16 bits is F9 FF, and the time 1797436396212 is sent as the
  // six bytes B4 D2 8E 7F A2 01. A block CRC can fall inside a value: 1.25 as a double ends in F4
  // 3F, and 8E 2A comes just before those two bytes.
  expect_frames({
      {"disable unsolicited", app::disable_unsolicited(0, ClassField(ClassField::EVENT_CLASSES)), 0,
       "056411C40A0001000615C0C0153C02063C03063C04061A55"},
      {"unsolicited confirm", app::confirm(0, true), 1, "056408C40A000100FC42C1D000A350"},
      {"clear restart", app::clear_restart(1), 2, "05640EC40A0001002529C2C102500100070700C5AF"},
      {"integrity poll", app::class_read(2, ClassField::AllClasses()), 3,
       "056414C40A0001008FEDC3C2013C02063C03063C04063C0106429E"},
      {"enable unsolicited", app::enable_unsolicited(3, ClassField::AllEventClasses()), 4,
       "056411C40A0001000615C4C3143C02063C03063C0406FDC9"},
      {"class 1 scan", app::class_read(5, ClassField(ClassField::CLASS_1)), 6, "05640BC40A000100ACD1C6C5013C02069324"},
      {"all objects g2v1", app::all_objects_read(6, {2, 1}), 7, "05640BC40A000100ACD1C7C601020106F7EA"},
      {"solicited confirm", app::confirm(8, false), 10, "056408C40A000100FC42CAC8001707"},
      {"class 2+3", app::class_read(10, ClassField(ClassField::CLASS_2 | ClassField::CLASS_3)), 13,
       "05640EC40A0001002529CDCA013C03063C0406C15C"},
      {"crob latch on 3", app::DirectOperate(12, crob(ControlCode::LATCH_ON, 100), 3), 17,
       "05641AC40A0001008A1CD1CC050C01280100030003016400000068686400000000005B"},
      {"g41v1 250 at 1", app::DirectOperate(13, AnalogOutputInt32(250), 1), 18,
       "056414C40A0001008FEDD2CD0529012801000100FA000000001535"},
      {"g41v2 -7 at 2", app::DirectOperate(0, AnalogOutputInt16(-7), 2), 21,
       "056412C40A0001005686D5C00529022801000200F9FF0010EB"},
      {"g41v3 12.5 at 3", app::DirectOperate(1, AnalogOutputFloat32(12.5f), 3), 22,
       "056414C40A0001008FEDD6C10529032801000300000048410063A3"},
      {"g41v4 1.25 at 4", app::DirectOperate(2, AnalogOutputDouble64(1.25), 4), 23,
       "056418C40A0001003D3AD7C205290428010004000000000000008E2AF43F0051B2"},
      {"crob latch off 0", app::DirectOperate(4, crob(ControlCode::LATCH_OFF, 100), 0), 25,
       "05641AC40A0001008A1CD9C4050C012801000000040164000000B9DD6400000000005B"},
      {"range read g30v0 2..5", app::range_read(5, {30, 0}, 2, 5), 26, "05640FC40A000100C29CDAC5011E000102000500DD48"},
      {"all objects g30v5", app::all_objects_read(6, {30, 5}), 27, "05640BC40A000100ACD1DBC6011E0506970F"},
      {"record current time", app::function_request(3, app::FunctionCode::RECORD_CURRENT_TIME), 4,
       "056408C40A000100FC42C4C3189A0D"},
      {"write g50v3", app::write_last_recorded_time(4, 1797436396212), 5,
       "056412C40A0001005686C5C40232030701B4D28E7FA201BA40"},
      {"cold restart", app::function_request(10, app::FunctionCode::COLD_RESTART), 11,
       "056408C40A000100FC42CBCA0DE515"},
      {"delay measure", app::function_request(3, app::FunctionCode::DELAY_MEASURE), 4,
       "056408C40A000100FC42C4C3178971"},
      {"write g50v1", app::write_absolute_time(4, 1797436417120), 5,
       "056412C40A0001005686C5C4023201070160248F7FA201EDD1"},
  });
}

TEST(Requests, SelectAndOperateAndOneByteQualifier) {
  // Select and operate are built from this same header, so their object bytes are identical and
  // only the sequence numbers and function code differ. The CRC of the first block changes with
  // them, while the second block, F4 01 00 00 00, keeps 0E 52 in both frames.
  const app::CommandHeader pulse{
      std::vector<app::IndexedCommand<ControlRelayOutputBlock>>{{crob(ControlCode::PULSE_ON, 500), 5}}};
  const auto two_bytes = IndexQualifierMode::always_two_bytes;
  // Qualifier 0x28 carries count and index in two bytes each, 0x17 in one byte each. For a single
  // CROB that saves two bytes, so the length drops from 1A to 18.
  expect_frames({
      {"select", *app::command_request(14, app::FunctionCode::SELECT, {&pulse, 1}, two_bytes), 19,
       "05641AC40A0001008A1CD3CE030C0128010005000101F4010000F849F4010000000E52"},
      {"operate", *app::command_request(15, app::FunctionCode::OPERATE, {&pulse, 1}, two_bytes), 20,
       "05641AC40A0001008A1CD4CF040C0128010005000101F4010000ED32F4010000000E52"},
      {"crob 0x17", app::DirectOperate(8, crob(ControlCode::LATCH_ON, 100), 3, IndexQualifierMode::allow_one_byte), 9,
       "056418C40A0001003D3AC9C8050C011701030301640000006400EA15000000FFFF"},
      {"g41v1 0x17", app::DirectOperate(9, AnalogOutputInt32(250), 1, IndexQualifierMode::allow_one_byte), 10,
       "056412C40A0001005686CAC9052901170101FA00000000DD7E"},
  });
}

// Only the link header changes against the unconfirmed frames. The second flag toggles bit 0x20 of
// the control byte, F3 when true and D3 when false; the header CRC follows it, but the data block
// and its CRC stay as they were (1A 55 for disable unsolicited).
TEST(Requests, LinkConfirmedFrames) {
  expect_frames({{"disable unsolicited", app::disable_unsolicited(0, ClassField::AllEventClasses()), 0,
                  "056411F30A000100DB4EC0C0153C02063C03063C04061A55"}},
                link::LinkHeader::confirmed_user_data(true, true, OUTSTATION, MASTER));
  expect_frames({{"integrity poll", app::class_read(2, ClassField::AllClasses()), 3,
                  "056414D30A0001000FAEC3C2013C02063C03063C04063C0106429E"}},
                link::LinkHeader::confirmed_user_data(true, false, OUTSTATION, MASTER));
  // Frames without user data are ten bytes long: the length byte is 05 and no data block follows
  // the header CRC. Bit 0x40 of the control byte is set in the two requests (C9, C0) and clear in
  // the two replies (8B, 80). The last row uses addresses 1 and 1024 to pin the order and the byte
  // order, 01 00 for the destination and 00 04 for the source.
  const std::pair<link::LinkHeader, const char*> bare[] = {
      {link::LinkHeader::request_link_status(true, OUTSTATION, MASTER), "056405C90A000100FEDA"},
      {link::LinkHeader::link_status(true, OUTSTATION, MASTER), "0564058B0A00010048AC"},
      {link::LinkHeader::reset_link_states(true, OUTSTATION, MASTER), "056405C00A000100B1AC"},
      {link::LinkHeader::ack(true, OUTSTATION, MASTER), "056405800A0001000B9C"},
      {link::LinkHeader::reset_link_states(true, 1, 1024), "05 64 05 C0 01 00 00 04 E9 21"},
  };
  for (const auto& [header, frame] : bare) EXPECT_EQ(to_hex(link::encode_frame(header, {})), to_hex(hex(frame)));
}

// The event classes come before class 0 whatever the bit order in the field, so classes 0 and 3
// give 3C 04 and then 3C 01.
TEST(Requests, ClassOrderAndEmptyField) {
  EXPECT_EQ(to_hex(app::class_read(0, ClassField(ClassField::CLASS_0 | ClassField::CLASS_3))),
            "C0 01 3C 04 06 3C 01 06");
  // With no class selected the result is still a valid two-byte header, just without any object
  // headers.
  EXPECT_EQ(to_hex(app::class_read(1, ClassField::None())), "C1 01");
  // Class 0 has no unsolicited reporting.
  EXPECT_EQ(to_hex(app::enable_unsolicited(15, ClassField::AllClasses())), "CF 14 3C 02 06 3C 03 06 3C 04 06");
  // The application sequence is 4 bits.
  EXPECT_EQ(to_hex(app::confirm(16, false)), "C0 00");
}

TEST(Requests, CommandHeadersQualifiersAndLimits) {
  using Crobs = std::vector<app::IndexedCommand<ControlRelayOutputBlock>>;
  using Ints = std::vector<app::IndexedCommand<AnalogOutputInt16>>;
  // The qualifier is chosen for each header on its own. Indexes 1 and 255 fit in one byte, so the
  // first header uses 0x17; index 256 does not, so the second uses 0x28 and writes the index as 00
  // 01.
  const std::vector<app::CommandHeader> headers{
      Crobs{{crob(ControlCode::PULSE_ON, 1), 1}, {crob(ControlCode::PULSE_OFF, 2), 255}},
      Ints{{AnalogOutputInt16(1), 256}},
  };
  // Several points in one header, several headers; one-byte form only where every index fits.
  EXPECT_EQ(
      to_hex(*app::command_request(1, app::FunctionCode::DIRECT_OPERATE, headers, IndexQualifierMode::allow_one_byte)),
      "C1 05 0C 01 17 02 01 01 01 01 00 00 00 01 00 00 00 00 FF 02 01 02 00 00 00 02 00 00 00 00 "
      "29 02 28 01 00 00 01 01 00 00");
  // The same header that took 0x17 above gets the wide form here, because this mode ignores how
  // small the indexes are.
  EXPECT_EQ(app::command_qualifier(headers[0], IndexQualifierMode::always_two_bytes),
            QualifierCode::UINT16_CNT_UINT16_INDEX);

  // A raw control code byte outside the enum goes out as it is.
  ControlRelayOutputBlock raw(ControlCode::LATCH_ON);
  raw.rawCode = 0x13;
  // Offset 9 is the control code: two bytes of application header, three of object header, two of
  // count and two of index come before it.
  EXPECT_EQ(app::DirectOperate(0, raw, 0).at(9), 0x13);

  // An empty header cannot be encoded; 256 points do not fit a one-byte count.
  const app::CommandHeader empty{Crobs{}};
  EXPECT_FALSE(
      app::command_request(0, app::FunctionCode::DIRECT_OPERATE, {&empty, 1}, IndexQualifierMode::always_two_bytes));
  // All points share index 7, which fits in one byte, so the count of 256 is the only thing that
  // forces the wide form.
  Crobs many(256, {crob(ControlCode::LATCH_ON, 100), 7});
  const app::CommandHeader big{many};
  EXPECT_EQ(app::command_qualifier(big, IndexQualifierMode::allow_one_byte), QualifierCode::UINT16_CNT_UINT16_INDEX);
  // Two bytes of application header, three of object header and two of count, then 256 points with
  // a two-byte index and an 11-byte CROB, make 3335 bytes. command_request returns them as one
  // APDU, although that is more than the 2048 bytes used as a limit in the reassembly tests.
  EXPECT_EQ(
      app::command_request(0, app::FunctionCode::DIRECT_OPERATE, {&big, 1}, IndexQualifierMode::allow_one_byte)->size(),
      2u + 3 + 2 + 256 * (2 + 11));
}

}  // namespace
