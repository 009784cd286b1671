// SPDX-License-Identifier: Apache-2.0
// The file procedures over a session on fake time: replayed against file-transfer.pcap, each sends
// the captured master's requests (up to the request ID, which is the master's choice), and the
// answers that come later, the link's drop and the handler's stop end them as they should.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/file_objects.h"
#include "captured_apdus.h"
#include "captures_present.h"
#include "master/file_tasks.h"
#include "session_fixture.h"

using namespace dnp3;
using namespace dnp3::session_test;

namespace {

// User and password keep their defaults, so a transfer starts with its own first step unless the
// test sets them.
FileRequest request(std::string path, FileMode mode = FileMode::READ, uint32_t size = 0) {
  FileRequest r;
  r.path = std::move(path);
  r.mode = mode;
  r.size = size;
  return r;
}

// Calls f with the request ID of whichever of the three kinds o holds and stores what f returns,
// so one lambda can read the ID, replace it or do both. Other kinds, such as FileTransport, pass
// unchanged and f is not called.
template <class F>
void with_request_id(app::FileObject& o, F f) {
  if (auto* c = std::get_if<app::FileCommand>(&o)) c->request_id = f(c->request_id);
  if (auto* s = std::get_if<app::FileCommandStatus>(&o)) s->request_id = f(s->request_id);
  if (auto* d = std::get_if<app::FileDescriptor>(&o)) d->request_id = f(d->request_id);
}

// A wrong count is recorded without ending the test. The caller then gets the first object, or a
// default one if there is none, and can go on without touching an empty result.
app::FileObject only_object(std::span<const uint8_t> objects) {
  auto found = app::read_file_objects(objects);
  EXPECT_TRUE(found && found->objects.size() == 1);
  return found && !found->objects.empty() ? found->objects[0] : app::FileObject{};
}

// The first octet marks a response in a single fragment and carries the sequence number in its low
// four bits: seq 3 gives C3 81 00 00, where 81 is the response function code and the two zeros are
// the internal indications. The caller passes a seq below 16.
std::string response_apdu(uint8_t seq, const app::FileObject& o) {
  std::vector<uint8_t> apdu{static_cast<uint8_t>(0xC0 | seq), 0x81, 0x00, 0x00};
  app::write_file_header(apdu, o);
  return test_support::to_hex(apdu);
}

// Runs procedures on a session: the steps they submit are queued as the channel posts them.
struct FileHarness {
  FileHarness() { h.session.on_link_up(0); }
  SubmitTask submit() {
    // Storing the task instead of running it keeps a step submitted while an answer is being
    // handled out of the session until next_request. The function holds this, so the harness must
    // outlive it.
    return [this](std::shared_ptr<MasterTask> task) { queued.push_back(std::move(task)); };
  }
  // Queued steps go to the session; the request it sends, as an APDU.
  std::optional<std::vector<uint8_t>> next_request() {
    // The queue is swapped out before the loop, so a task submitted meanwhile lands in a fresh
    // vector and does not invalidate the iteration.
    for (auto& t : std::exchange(queued, {})) h.session.submit(t, h.clock);
    auto sent = h.out.take();
    // Nothing sent is a valid outcome: tests use the empty value to show that a transfer is
    // waiting or over.
    if (sent.empty()) return std::nullopt;
    EXPECT_EQ(sent.size(), 1u);
    return hex(apdu_of(sent.back()));
  }
  // Each answer arrives 10 ms after the clock's last position, and the session sees that same
  // time.
  void answer(const std::string& apdu_hex) { h.rx(outstation_frame(apdu_hex), h.clock += 10); }
  // Without startup tasks the first frame on the link is the file request, which next_request
  // relies on when it expects exactly one.
  SessionHarness h{no_startup_config()};
  std::vector<std::shared_ptr<MasterTask>> queued;
};

struct Collect final : IFileTransferHandler {
  std::vector<uint8_t> data;
  std::vector<uint8_t> source;
  // The default is out of reach, so OnBlock keeps returning true unless a test lowers it.
  size_t stop_after = SIZE_MAX;  // blocks
  size_t blocks = 0;
  std::optional<FileResult> result;
  bool OnBlock(std::span<const uint8_t> d) override {
    data.insert(data.end(), d.begin(), d.end());
    // The block is stored before the decision: with stop_after = 1 the first block is in data and
    // 1 < 1 ends the transfer.
    return ++blocks < stop_after;
  }
  bool NextBlock(size_t max, std::vector<uint8_t>& d, bool& last) override {
    // A source of 10 with max 4 gives blocks of 4, 4 and 2, and the third is marked last.
    const size_t n = std::min(max, source.size() - sent);
    const auto from = source.begin() + static_cast<std::ptrdiff_t>(sent);
    d.assign(from, from + static_cast<std::ptrdiff_t>(n));
    sent += n;
    last = sent == source.size();
    return true;
  }
  void OnDone(const FileResult& r) override { result = r; }
  size_t sent = 0;
};

// The capture's exchanges by number: the request and response APDUs.
std::map<int, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> captured_exchanges() {
  std::map<int, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> out;
  // Requests and responses with the same exchange number meet in one pair. If a number comes twice
  // in one direction, the later APDU replaces the earlier.
  for (auto& c :
       test_support::captured_apdus(std::filesystem::path(CAPTURES_DIR) / "frames.jsonl", "file-transfer.pcap"))
    (c.request ? out[c.exchange].first : out[c.exchange].second) = std::move(c.apdu);
  return out;
}

// Our requests against the captured ones for exchanges first..last: each, with the capture's
// request ID and sequence number put in, must be the captured bytes; the captured response, with
// our request ID and sequence number put in, is the answer.
void replay(FileHarness& f, int first, int last) {
  const auto exchanges = captured_exchanges();
  for (int e = first; e <= last; ++e) {
    SCOPED_TRACE("exchange " + std::to_string(e));
    const auto& [want, answer] = exchanges.at(e);
    auto ours = f.next_request();
    // Leaves replay but not the calling test, which is why the callers check the transfer's result
    // themselves afterwards.
    ASSERT_TRUE(ours);
    // A request has two octets before its objects, control and function code. A response has two
    // more for the internal indications, hence the 4 further down.
    auto object = only_object(std::span(*ours).subspan(2));
    uint16_t our_id = 0;
    // The capture uses one ID for requests with a file descriptor and another for the rest, so the
    // kind of object decides which one goes in.
    const uint16_t captured_id = std::get_if<app::FileDescriptor>(&object) ? 0xCAFE : 0x4653;
    // The comma expression keeps our ID for the answer and puts the captured one in its place in
    // the same call. For an object without an ID the lambda does not run and our_id stays 0.
    with_request_id(object, [&](uint16_t id) { return our_id = id, captured_id; });
    // The function code comes from our request and the sequence number from the capture, so a
    // wrong function code still shows as a difference.
    EXPECT_EQ(
        test_support::to_hex(app::file_request(want[0] & 0x0F, static_cast<app::FunctionCode>((*ours)[1]), object)),
        test_support::to_hex(want));
    auto reply = only_object(std::span(answer).subspan(4));
    with_request_id(reply, [&](uint16_t) { return our_id; });
    f.answer(response_apdu((*ours)[0] & 0x0F, reply));
  }
  // A request beyond the last exchange fails here, so the range given must cover the whole
  // procedure.
  EXPECT_FALSE(f.next_request());
}

TEST(FileProcedures, ReplayTheCapturedTransfers) {
  REQUIRE_CAPTURES(std::filesystem::exists(CAPTURES_DIR "/frames.jsonl"), CAPTURES_DIR "/frames.jsonl");
  {
    FileHarness f;
    std::optional<FileResult> result;
    FileInfo info;
    start_file_info(f.submit(), request("/data/log.txt"), [&](const FileResult& r, const FileInfo& i) {
      result = r;
      info = i;
    });
    replay(f, 2, 2);
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(info.size, 150u);
    // 0x01A4 is 0644 in octal: the owner reads and writes, the others read.
    EXPECT_EQ(info.permissions, 0x01A4);
  }
  {
    FileHarness f;
    auto sink = std::make_shared<Collect>();
    FileRequest r = request("/data/log.txt");
    // 150 bytes in blocks of 64 make 64 + 64 + 22, so three reads between OPEN and CLOSE fill
    // exchanges 4 to 8.
    r.maxBlockSize = 64;
    start_file_read(f.submit(), r, sink);
    replay(f, 4, 8);
    ASSERT_TRUE(sink->result && sink->result->ok());
    EXPECT_EQ(sink->data.size(), 150u);
    EXPECT_EQ(sink->result->bytes, 150u);
  }
  {
    FileHarness f;
    auto source = std::make_shared<Collect>();
    source->source.assign(40, 0);
    // The content has to equal the captured upload, as replay compares the written blocks byte for
    // byte. With blocks of 32 the 40 bytes go out as 32 + 8, so OPEN, two writes and CLOSE are
    // exchanges 9 to 12.
    for (size_t i = 0; i < 40; ++i) source->source[i] = static_cast<uint8_t>('A' + i % 26);
    FileRequest r = request("/data/upload.bin", FileMode::WRITE, 40);
    r.maxBlockSize = 32;
    start_file_write(f.submit(), r, source);
    replay(f, 9, 12);
    ASSERT_TRUE(source->result && source->result->ok());
    EXPECT_EQ(source->result->bytes, 40u);
  }
  {
    FileHarness f;
    std::vector<FileInfo> entries;
    FileRequest r = request("/data");
    r.maxBlockSize = 128;
    start_directory_read(f.submit(), r, [&](const FileResult& res, const std::vector<FileInfo>& e) {
      EXPECT_TRUE(res.ok());
      entries = e;
    });
    replay(f, 13, 16);
    ASSERT_EQ(entries.size(), 4u);  // with the file written before
    EXPECT_EQ(entries[0].name, "log.txt");
    EXPECT_EQ(entries[2].name, "sub");
    EXPECT_EQ(entries[2].type, 0u);
  }
  {
    FileHarness f;
    auto sink = std::make_shared<Collect>();
    FileRequest r = request("/data/secure.cfg");
    r.maxBlockSize = 64;
    // A user name puts an authentication step before the OPEN. The 20 bytes fit in one block, so
    // exchanges 18 to 21 are authenticate, open, read and close.
    r.user = "operator";
    r.password = "secret";
    start_file_read(f.submit(), r, sink);
    replay(f, 18, 21);  // the key 0x5EC0FFEE goes into the OPEN
    ASSERT_TRUE(sink->result && sink->result->ok());
    EXPECT_EQ(sink->data.size(), 20u);
  }
  {
    FileHarness f;
    auto sink = std::make_shared<Collect>();
    FileRequest r = request("/data/missing.txt");
    r.maxBlockSize = 64;
    start_file_read(f.submit(), r, sink);
    replay(f, 22, 22);  // no CLOSE after a failed OPEN
    ASSERT_TRUE(sink->result);
    EXPECT_EQ(sink->result->status, FileStatus::FILE_NOT_FOUND);
    EXPECT_EQ(sink->result->step, FileStep::OPEN);
  }
}

// The master picks the ID, so a test that builds its own answer has to take it from the request
// just sent. The lambda returns the value it was given, which leaves the object as it was.
uint16_t request_id_of(const std::vector<uint8_t>& apdu) {
  uint16_t id = 0;
  auto o = only_object(std::span(apdu).subspan(2));
  with_request_id(o, [&](uint16_t v) { return id = v; });
  return id;
}

TEST(FileProcedures, AnAnswerDeferredToAFileEventContinuesTheTransfer) {
  FileHarness f;
  auto sink = std::make_shared<Collect>();
  start_file_read(f.submit(), request("/log"), sink);
  auto open = f.next_request();
  ASSERT_TRUE(open);
  const uint8_t seq = (*open)[0] & 0x0F;
  f.answer(
      test_support::to_hex(std::vector<uint8_t>{static_cast<uint8_t>(0xC0 | seq), 0x81, 0x00, 0x00}));  // null: pending
  // A response without objects neither fails the open nor lets it go on: no next step is queued
  // and no result is reported.
  EXPECT_FALSE(f.next_request());
  EXPECT_FALSE(sink->result);
  // The status arrives later in an unsolicited response, among other events.
  std::vector<uint8_t> unsol{0xD0, 0x82, 0x00, 0x00, 0x02, 0x01, 0x28, 0x01, 0x00, 0x03, 0x00, 0x81};
  // The unsolicited response has a sequence number of its own, so the request ID is what links
  // this status to the open.
  app::write_file_header(unsol, app::FileCommandStatus{0x77, 3, 1024, request_id_of(*open), 0, {}});
  f.answer(test_support::to_hex(unsol));
  auto read = f.next_request();
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[1], 0x01);
  // The true marks the last block, so the next request is the close and not another read.
  f.answer(response_apdu((*read)[0] & 0x0F, app::FileTransport{0x77, 0, true, {'a', 'b', 'c'}}));
  auto close = f.next_request();
  ASSERT_TRUE(close);
  f.answer(response_apdu((*close)[0] & 0x0F, app::FileCommandStatus{0x77, 0, 0, request_id_of(*close), 0, {}}));
  ASSERT_TRUE(sink->result && sink->result->ok());
  EXPECT_EQ(sink->data.size(), 3u);

  // A deferred answer that never comes ends at its own deadline.
  FileHarness g;
  std::optional<FileResult> result;
  FileRequest r = request("/gone");
  // Set on the request itself, so this wait has its own limit, counted apart from the response
  // that already came.
  r.deferredTimeout = TimeDuration::Seconds(3);
  start_file_delete(g.submit(), r, [&](const FileResult& res) { result = res; });
  auto del = g.next_request();
  ASSERT_TRUE(del);
  g.answer(
      test_support::to_hex(std::vector<uint8_t>{static_cast<uint8_t>(0xC0 | ((*del)[0] & 0x0F)), 0x81, 0x00, 0x00}));
  // The two steps enclose the limit of 3 s: at 2.9 s the delete is still pending, at 3.1 s it is
  // over.
  g.h.advance(g.h.clock + 2900);
  EXPECT_FALSE(result);
  g.h.advance(g.h.clock + 200);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary, TaskCompletion::FAILURE_RESPONSE_TIMEOUT);
  EXPECT_EQ(result->step, FileStep::DELETE);
}

TEST(FileProcedures, ALinkDropOrAStopEndsTheTransfer) {
  {
    FileHarness f;
    auto sink = std::make_shared<Collect>();
    start_file_read(f.submit(), request("/log"), sink);
    auto open = f.next_request();
    f.answer(response_apdu((*open)[0] & 0x0F, app::FileCommandStatus{9, 10, 4, request_id_of(*open), 0, {}}));
    auto read = f.next_request();
    ASSERT_TRUE(read);
    // The read is still unanswered here. The result must be there as soon as on_link_down returns,
    // without the clock moving on.
    f.h.session.on_link_down(f.h.clock);
    ASSERT_TRUE(sink->result);
    EXPECT_EQ(sink->result->summary, TaskCompletion::FAILURE_NO_COMMS);
    EXPECT_EQ(sink->result->step, FileStep::READ);
    EXPECT_FALSE(f.next_request());  // nothing after the drop
  }
  {
    FileHarness f;
    auto sink = std::make_shared<Collect>();
    sink->stop_after = 1;
    start_file_read(f.submit(), request("/log"), sink);
    auto open = f.next_request();
    f.answer(response_apdu((*open)[0] & 0x0F, app::FileCommandStatus{9, 10, 4, request_id_of(*open), 0, {}}));
    auto read = f.next_request();
    // Marked as not the last block and short of the announced 10 octets, so it is the handler's
    // refusal that ends the transfer.
    f.answer(response_apdu((*read)[0] & 0x0F, app::FileTransport{9, 0, false, {1, 2, 3, 4}}));
    auto abort = f.next_request();
    ASSERT_TRUE(abort);
    EXPECT_EQ((*abort)[1], static_cast<uint8_t>(app::FunctionCode::ABORT_FILE));
    f.answer(response_apdu((*abort)[0] & 0x0F, app::FileCommandStatus{9, 0, 0, request_id_of(*abort), 0, {}}));
    // The step stays READ, where the handler stopped the transfer, although the last request sent
    // was the abort.
    ASSERT_TRUE(sink->result);
    EXPECT_TRUE(sink->result->aborted);
    EXPECT_EQ(sink->result->step, FileStep::READ);
  }
  {
    // A block out of order is refused: the write stops with ABORT_FILE and reports the status.
    FileHarness f;
    auto source = std::make_shared<Collect>();
    source->source.assign(10, 7);
    // APPEND takes the same path as WRITE through start_file_write.
    FileRequest r = request("/up", FileMode::APPEND, 10);
    start_file_write(f.submit(), r, source);
    auto open = f.next_request();
    f.answer(response_apdu((*open)[0] & 0x0F, app::FileCommandStatus{5, 0, 4, request_id_of(*open), 0, {}}));
    auto write = f.next_request();
    ASSERT_TRUE(write);
    // Two octets of control and function code, 6 of object header, 8 for handle and block number,
    // then the data. The source holds 10 octets, but the answer to the open allowed 4 a block.
    EXPECT_EQ(write->size(), 2 + 6 + 8 + 4u);  // block 0: 4 octets, the agreed size
    f.answer(response_apdu((*write)[0] & 0x0F, app::FileTransportStatus{5, 0, false, 20, "out of order"}));
    auto abort = f.next_request();
    ASSERT_TRUE(abort);
    EXPECT_EQ((*abort)[1], static_cast<uint8_t>(app::FunctionCode::ABORT_FILE));
    f.answer(response_apdu((*abort)[0] & 0x0F, app::FileCommandStatus{5, 0, 0, request_id_of(*abort), 0, {}}));
    ASSERT_TRUE(source->result);
    // The status 20 of the refused block comes out as BLOCK_SEQ and must survive the abort, whose
    // own answer reports 0.
    EXPECT_EQ(source->result->status, FileStatus::BLOCK_SEQ);
    EXPECT_EQ(source->result->text, "out of order");
    EXPECT_EQ(source->result->step, FileStep::WRITE);
  }
}

TEST(FileProcedures, TheAuthenticationRequestIsNeverLoggedInHex) {
  FileHarness f;
  // With all levels on, the frame dumps reach the log; with fewer, the search below could pass
  // because nothing had been written.
  f.h.session.logger().set_filters(levels::ALL);
  std::optional<FileResult> result;
  FileRequest r = request("/data/secure.cfg");
  r.user = "operator";
  r.password = "hunter2-secret";
  start_file_delete(f.submit(), r, [&](const FileResult& res) { result = res; });
  auto auth = f.next_request();
  ASSERT_TRUE(auth);
  f.answer(response_apdu((*auth)[0] & 0x0F, app::FileAuth{"", "", 0}));  // refused
  // The refusal ends the procedure at once: the delete itself is not needed for a result.
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->refused);
  EXPECT_EQ(result->step, FileStep::AUTHENTICATE);
  // Looks for the password both as hex octets and as plain text, since a log line could show it
  // either way.
  for (const auto& line : f.h.log->lines) {
    EXPECT_EQ(line.find("68 75 6E 74"), std::string::npos) << line;  // "hunt"
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  }
}

}  // namespace
