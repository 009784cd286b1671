// SPDX-License-Identifier: Apache-2.0
// Group 70 file objects: every captured file request and response decodes and encodes back to the
// same bytes, directories decode to their entries, the constructed DELETE_FILE and ABORT_FILE
// frames come out byte for byte, and tshark reads our file requests as the functions they are.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/file_objects.h"
#include "app/object_writer.h"
#include "captured_apdus.h"
#include "captures_present.h"
#include "hex.h"
#include "link/link_frame.h"
#include "pcap_writer.h"
#include "run_command.h"
#include "temp_file.h"
#include "transport/segmenter.h"

using namespace dnp3;
using test_support::hex;
using test_support::to_hex;

namespace {

// Checks the file object codec in three ways: against captured APDUs, against hand-built octets,
// and against tshark's reading of generated requests. Decoding goes through read_file_objects,
// which yields variants of the file object types; encoding goes through file_request for whole
// requests and write_file_header for response objects. To become frames, requests pass through
// request_frame, which adds the transport and link layers. Tests that need the captures or tshark
// skip when these are absent.
std::vector<test_support::CapturedApdu> file_transfer_apdus() {
  return test_support::captured_apdus(std::filesystem::path(CAPTURES_DIR) / "frames.jsonl", "file-transfer.pcap");
}

TEST(FileObjects, EveryCapturedFileApduDecodesAndEncodesBack) {
  const auto apdus = file_transfer_apdus();
  REQUIRE_CAPTURES(!apdus.empty(), "file-transfer.pcap in " CAPTURES_DIR "/frames.jsonl");
  size_t requests = 0;
  for (const auto& c : apdus) {
    SCOPED_TRACE("packet " + std::to_string(c.packet));
    // A request starts with control and function code; a response has two more octets, the
    // internal indications, before its objects.
    const size_t header = c.request ? 2 : 4;
    ASSERT_GE(c.apdu.size(), header);
    auto found = app::read_file_objects(std::span(c.apdu).subspan(header));
    ASSERT_TRUE(found) << found.error().to_string();
    ASSERT_EQ(found->objects.size(), 1u);
    EXPECT_FALSE(found->others);
    std::vector<uint8_t> again;
    if (c.request) {
      // The whole request is rebuilt from the decoded object. Only the sequence, the low four bits
      // of the control octet, and the function code are taken from the capture: a control octet of
      // 0xC3 gives sequence 3.
      again = app::file_request(c.apdu[0] & 0x0F, static_cast<app::FunctionCode>(c.apdu[1]), found->objects[0]);
      ++requests;
    } else {
      // The response header is copied unchanged, so the comparison tests just the object behind
      // it. The length check above makes the four octets available.
      again.assign(c.apdu.begin(), c.apdu.begin() + 4);
      app::write_file_header(again, found->objects[0]);
    }
    EXPECT_EQ(to_hex(again), to_hex(c.apdu));
  }
  // A fixed count keeps the test from passing when requests are missing or taken for responses.
  EXPECT_EQ(requests, 24u);
}

TEST(FileObjects, CapturedFieldsAndDirectoryEntries) {
  struct Case {
    const char* apdu_objects;  // after the response header
    const char* want;
  };
  // Turns the decoded variant into one line of text, so a wrong type and a wrong field both show
  // up as a readable difference. A type without a branch here gives "other".
  auto describe = [](const app::FileObject& o) -> std::string {
    if (auto* s = std::get_if<app::FileCommandStatus>(&o))
      return "v4 handle=" + std::to_string(s->handle) + " size=" + std::to_string(s->size) +
             " block=" + std::to_string(s->max_block) + " id=" + std::to_string(s->request_id) +
             " status=" + FileStatusToString(static_cast<FileStatus>(s->status));
    if (auto* t = std::get_if<app::FileTransport>(&o))
      return "v5 handle=" + std::to_string(t->handle) + " block=" + std::to_string(t->block) +
             (t->last ? " last" : "") + " data=" + std::to_string(t->data.size());
    if (auto* d = std::get_if<app::FileDescriptor>(&o))
      return "v7 " + d->info.name + " type=" + std::to_string(d->info.type) + " size=" + std::to_string(d->info.size) +
             " created=" + std::to_string(d->info.created) + " perms=" + std::to_string(d->info.permissions);
    if (auto* a = std::get_if<app::FileAuth>(&o)) return "v2 key=" + std::to_string(a->key);
    return "other";
  };
  // Numbers are stored low octet first: in the first case 01 10 00 00 is 0x1001, the handle 4097,
  // and 96 00 00 00 is the size 150. In the third, 02 00 00 80 holds block 2 with the top bit set,
  // which is reported as "last".
  const Case cases[] = {
      {"46 04 5B 01 0D 00 01 10 00 00 96 00 00 00 40 00 53 46 00",
       "v4 handle=4097 size=150 block=64 id=18003 status=SUCCESS"},
      {"46 04 5B 01 0D 00 00 00 00 00 00 00 00 00 00 00 53 46 03",
       "v4 handle=0 size=0 block=0 id=18003 status=FILE_NOT_FOUND"},
      {"46 05 5B 01 0A 00 01 10 00 00 02 00 00 80 41 42", "v5 handle=4097 block=2 last data=2"},
      {"46 07 5B 01 21 00 14 00 0D 00 01 00 96 00 00 00 00 E8 66 5E 6F 01 A4 01 FE CA 2F 64 61 74 61 2F 6C 6F 67 2E "
       "74 78 74",
       "v7 /data/log.txt type=1 size=150 created=1577836800000 perms=420"},
      {"46 02 5B 01 0C 00 0C 00 00 00 0C 00 00 00 EE FF C0 5E", "v2 key=1589706734"},
  };
  for (const auto& c : cases) {
    auto found = app::read_file_objects(hex(c.apdu_objects));
    ASSERT_TRUE(found) << c.want;
    ASSERT_EQ(found->objects.size(), 1u);
    EXPECT_EQ(describe(found->objects[0]), c.want);
  }

  // Directory block 0 of the capture: two descriptors back to back, without size prefixes.
  const auto listing =
      hex("14 00 07 00 01 00 96 00 00 00 00 E8 66 5E 6F 01 A4 01 00 00 6C 6F 67 2E 74 78 74 "
          "14 00 0A 00 01 00 14 00 00 00 60 D2 67 5E 6F 01 80 01 00 00 73 65 63 75 72 65 2E 63 66 67");
  const auto entries = app::parse_directory(listing);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "log.txt");
  EXPECT_EQ((*entries)[1].name, "secure.cfg");
  EXPECT_EQ((*entries)[1].size, 20u);
  EXPECT_EQ((*entries)[1].permissions, 0x0180);
  EXPECT_EQ(to_hex(app::encode_directory(*entries)), to_hex(listing));
  // A descriptor cut short, or with another name offset, spoils the listing.
  EXPECT_FALSE(app::parse_directory(std::span(listing).first(listing.size() - 1)));
  auto moved = listing;
  // The fixed part of a descriptor takes 20 octets (0x14) and the name follows directly, so an
  // offset of 21 does not fit.
  moved[0] = 0x15;
  EXPECT_FALSE(app::parse_directory(moved));
}

// Each object breaks one length rule, and the reader must report an error rather than return a
// partial object. In the first, the size prefix of 12 agrees with the octets present, but this
// variation needs 13. In the second, a name of 5 octets at offset 26 would end at 31, beyond the
// declared 27. In the last, 32 octets are announced and two follow.
TEST(FileObjects, MalformedObjectsAreErrors) {
  for (
      const char* objects : {
          "46 04 5B 01 0C 00 01 10 00 00 96 00 00 00 40 00 53 46",  // g70v4 one octet short
          "46 03 5B 01 1B 00 1A 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 40 00 53 46 2F",  // name
                                                                                                                 // past
                                                                                                                 // the
                                                                                                                 // end
          "46 07 5B 01 15 00 13 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 41",  // name inside the fixed
                                                                                               // part
          "46 02 5B 01 0D 00 0C 00 01 00 0D 00 05 00 00 00 00 00 41",                          // password past the end
          "46 05 5B 01 20 00 01 10",                                                           // size past the end
      }) {
    EXPECT_FALSE(app::read_file_objects(hex(objects))) << objects;
  }
}

// A request APDU as the master frames it: one transport segment, one link frame.
std::vector<uint8_t> request_frame(const std::vector<uint8_t>& apdu, uint8_t transport_seq) {
  // Only the first segment is framed, so the APDU must fit into one; the rest of a longer one
  // would be dropped without an error.
  transport::Segmenter segmenter;
  segmenter.set_next_sequence(transport_seq);
  return link::encode_frame(link::LinkHeader::unconfirmed_user_data(true, 10, 1), segmenter.segment(apdu).at(0));
}

// Close and abort requests name the file by its handle, so size, block size and status stay zero
// and the text stays empty.
app::FileCommandStatus handle_only(uint32_t handle, uint16_t request_id) { return {handle, 0, 0, request_id, 0, {}}; }

TEST(FileObjects, DeleteAndAbortFramesAsConstructed) {
  app::FileCommand del;
  del.name = "/data/upload.bin";
  del.request_id = 7;
  // Both C8 octets carry sequence 8: the first is the transport header, from transport_seq, and
  // the second the application control, from file_request. The object size 2A is 42, made of 26
  // fixed octets and the 16 of the name. Two CRC octets follow the link header and each block of
  // up to 16 octets, which is why pairs such as 6F 96 interrupt the object.
  EXPECT_EQ(
      to_hex(request_frame(app::file_request(8, app::FunctionCode::DELETE_FILE, del), 8)),
      to_hex(hex("05 64 38 C4 0A 00 01 00 BF CB C8 C8 1B 46 03 5B 01 2A 00 1A 00 10 00 00 00 00 6F 96 00 00 00 00 "
                 "00 00 00 00 00 00 00 00 00 00 00 00 FF FF 00 07 00 2F 64 61 74 61 2F 75 70 6C 6F 61 64 2E F5 "
                 "93 62 69 6E 0F 0C")));
  EXPECT_EQ(to_hex(request_frame(app::file_request(9, app::FunctionCode::ABORT_FILE, handle_only(0x1002, 8)), 9)),
            to_hex(hex("05 64 1B C4 0A 00 01 00 6D A9 C9 C9 1E 46 04 5B 01 0D 00 02 10 00 00 00 00 00 D0 CF 00 00 00 "
                       "08 00 00 3F 32")));
}

using codec_test::run_command;

TEST(FileObjects, TsharkReadsOurFileRequests) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  app::FileCommand open;
  open.name = "/data/log.txt";
  open.mode = 1;
  open.max_block = 1024;
  open.request_id = 5;
  // Copies of open change only what differs. del therefore keeps the name /data/log.txt and
  // request id 5.
  app::FileCommand write = open;
  write.name = "/data/upload.bin";
  write.mode = 2;
  // Comes back below as File Size 0x00000028.
  write.size = 40;
  write.permissions = 0x01A4;
  app::FileCommand del = open;
  del.mode = 0;
  // An entry's position doubles as its sequence number: the first argument of file_request must
  // equal the index, which the loop below passes on as the transport sequence.
  const std::vector<std::vector<uint8_t>> apdus{
      app::file_request(0, app::FunctionCode::OPEN_FILE, open),
      app::file_request(1, app::FunctionCode::READ, app::FileTransport{0x1001, 2, false, {}}),
      app::file_request(2, app::FunctionCode::CLOSE_FILE, handle_only(0x1001, 5)),
      app::file_request(3, app::FunctionCode::OPEN_FILE, write),
      app::file_request(4, app::FunctionCode::WRITE, app::FileTransport{0x1002, 1, true, {'G', 'H'}}),
      app::file_request(5, app::FunctionCode::ABORT_FILE, handle_only(0x1002, 5)),
      app::file_request(6, app::FunctionCode::DELETE_FILE, del),
      app::file_request(7, app::FunctionCode::GET_FILE_INFO, app::FileDescriptor{FileInfo{"/data", 0, 0, 0, 0}, 5}),
      app::file_request(8, app::FunctionCode::AUTHENTICATE_FILE, app::FileAuth{"operator", "secret", 0}),
  };
  codec_test::PcapWriter pcap;
  for (size_t i = 0; i < apdus.size(); ++i) pcap.add(request_frame(apdus[i], static_cast<uint8_t>(i)));
  const test_support::TempFile file("file_tshark", ".pcap");
  ASSERT_TRUE(pcap.save(file.path()));
  // With stderr merged in, an error from tshark appears in the failure messages. If tshark printed
  // nothing useful, the two searches for bad words would still pass; the field searches after them
  // would then fail.
  const std::string out = run_command("tshark -r '" + file.path() + "' -Y dnp3 -V 2>&1");
  EXPECT_EQ(out.find("Malformed"), std::string::npos) << out;
  EXPECT_EQ(out.find("incorrect"), std::string::npos) << out;
  // Searches the output as a whole, so a match shows that a field was read somewhere, not in which
  // packet.
  for (const char* field :
       {"Function Code: Open File (0x19)", "Function Code: Read (0x01)", "Function Code: Close File (0x1a)",
        "Function Code: Write (0x02)", "Function Code: Abort File (0x1e)", "Function Code: Delete File (0x1b)",
        "Function Code: Get File Info (0x1c)", "Function Code: Authenticate File (0x1d)", "File Name: /data/log.txt",
        "File Name: /data/upload.bin", "File Handle: 0x00001001", "File Handle: 0x00001002", "File Size: 0x00000028"}) {
    EXPECT_NE(out.find(field), std::string::npos) << field;
  }
}

}  // namespace
