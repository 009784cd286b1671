// SPDX-License-Identifier: Apache-2.0
// File transfer between a master on a real manager and the simulator serving a folder (--files):
// write, read back, directory, information, delete, the refusals (missing, permission, no key,
// names that lead out of the folder) and a connection that drops in the middle of a read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "e2e_fixture.h"
#include "temp_file.h"

namespace dnp3::e2e {
namespace {

namespace fs = std::filesystem;

// One handler serves both directions: a read appends its blocks to data, a write draws its blocks
// from source. The result stays empty until OnDone, and that is the condition the tests wait for.
struct Transfer final : IFileTransferHandler {
  explicit Transfer(std::shared_ptr<Recorder> r, std::string source = {})
      : r(std::move(r)), source(std::move(source)) {}
  bool OnBlock(std::span<const uint8_t> d) override {
    // The append goes through the recorder because the drop test waits on data.size() with that
    // same recorder.
    r->update([&] { data.append(d.begin(), d.end()); });
    return true;
  }
  bool NextBlock(size_t max, std::vector<uint8_t>& d, bool& last) override {
    // sent cannot pass source.size(), so the subtraction does not wrap. An empty source gives one
    // empty block that is already the last.
    const size_t n = std::min(max, source.size() - sent);
    d.assign(source.begin() + static_cast<ptrdiff_t>(sent), source.begin() + static_cast<ptrdiff_t>(sent + n));
    sent += n;
    // Judged after sent has moved on, so the block that uses up the source is itself marked last
    // and no empty block has to follow.
    last = sent == source.size();
    return true;
  }
  void OnDone(const FileResult& res) override {
    r->update([&] { result = res; });
  }
  std::shared_ptr<Recorder> r;
  std::string source;
  // Not reset anywhere, so a Transfer can feed one write; a second one needs a new object.
  size_t sent = 0;
  std::string data;
  std::optional<FileResult> result;
};

class FileE2E : public ::testing::Test {
 protected:
  // The tests share one folder, one simulator and one master, so a test that changes the folder
  // has to put it back. The folder is filled before the simulator starts.
  static void SetUpTestSuite() {
    outside_ = std::make_unique<test_support::TempDir>("files_outside");
    dir_ = std::make_unique<test_support::TempDir>("files_served");
    const fs::path root = dir_->path();
    fs::create_directory(root / "logs");
    std::ofstream(root / "logs" / "fault.cfg") << "COMTRADE config";
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the mode becomes 0200, which leaves the owner write permission alone.
    std::ofstream(root / "secret.txt") << "not for you";
    ::chmod((root / "secret.txt").c_str(), 0200);
    // The target sits in a second temporary folder, so the link's own name lies inside the served
    // folder while the file it leads to does not.
    std::ofstream(fs::path(outside_->path()) / "outside.txt") << "outside";
    fs::create_symlink(fs::path(outside_->path()) / "outside.txt", root / "link.txt");
    // At 256 KiB the file is far longer than the 2000 bytes after which the drop test cuts the
    // connection, so plenty is left to read at that moment.
    std::string big(256 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    std::ofstream(root / "big.bin") << big;
    sim_ = std::make_unique<sim_harness::SimProcess>(std::vector<std::string>{
        "--quiet", "--files", dir_->path(), "--file-block", "200", "--file-user", "operator:secret"});
    rig_ = std::make_unique<MasterRig>(sim_->port(0));
    rig_->master->Enable();
    ASSERT_TRUE(rig_->integrity_done());
  }
  // Runs against the order of setup: the master goes before the simulator it talks to, and the
  // simulator before the folders it serves.
  static void TearDownTestSuite() {
    rig_.reset();
    sim_.reset();
    dir_.reset();
    outside_.reset();
  }

  // The credentials match --file-user above. Without them the transfer skips authentication and
  // goes straight to the open, where the "no key" case expects its refusal.
  static FileRequest request(std::string path, bool with_key = true) {
    FileRequest r;
    r.path = std::move(path);
    if (with_key) {
      r.user = "operator";
      r.password = "secret";
    }
    return r;
  }
  static std::shared_ptr<Transfer> run_read(const FileRequest& r) {
    auto t = std::make_shared<Transfer>(rig_->recorder);
    rig_->master->ReadFile(r, t);
    // EXPECT, since ASSERT cannot be used in a function that returns a value. After a timeout the
    // handler comes back with an empty result, so callers check it themselves.
    EXPECT_TRUE(rig_->recorder->wait([&] { return t->result.has_value(); }, 20s));
    return t;
  }

  static inline std::unique_ptr<test_support::TempDir> outside_;
  static inline std::unique_ptr<test_support::TempDir> dir_;
  static inline std::unique_ptr<sim_harness::SimProcess> sim_;
  static inline std::unique_ptr<MasterRig> rig_;
};

// The steps build on each other: all of them work on the record.txt written first, and the delete
// at the end leaves the folder as setup made it.
TEST_F(FileE2E, WriteReadBackListAndDelete) {
  std::string text;
  // The 300 lines come to 8590 bytes, which at 200 bytes a block means 43 blocks, the last one
  // short.
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the fault record\n";
  auto up = std::make_shared<Transfer>(rig_->recorder, text);
  FileRequest w = request("/logs/record.txt");
  w.mode = FileMode::WRITE;
  w.size = static_cast<uint32_t>(text.size());
  rig_->master->WriteFile(w, up);
  ASSERT_TRUE(rig_->recorder->wait([&] { return up->result.has_value(); }, 20s));
  ASSERT_TRUE(up->result->ok()) << FileStatusToString(up->result->status);
  // Compared on disk, apart from the protocol, so an error that a write and a read make alike
  // cannot cancel out.
  EXPECT_EQ(test_support::slurp(fs::path(dir_->path()) / "logs" / "record.txt"), text);

  auto back = run_read(request("/logs/record.txt"));
  ASSERT_TRUE(back->result->ok());
  EXPECT_EQ(back->data, text);

  // The optional tells "no answer yet" from an empty list. A failed listing is stored as an empty
  // list, so it fails at the size check instead of running into the timeout.
  std::optional<std::vector<FileInfo>> entries;
  rig_->master->ReadDirectory(request("/logs"),
                              [r = rig_->recorder, &entries](const FileResult& res, const std::vector<FileInfo>& e) {
                                r->update([&] { entries = res.ok() ? e : std::vector<FileInfo>{}; });
                              });
  ASSERT_TRUE(rig_->recorder->wait([&] { return entries.has_value(); }, 10s));
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "fault.cfg");
  EXPECT_EQ((*entries)[1].name, "record.txt");
  EXPECT_EQ((*entries)[1].size, text.size());

  std::optional<FileInfo> info;
  rig_->master->GetFileInfo(request("/logs/record.txt"),
                            [r = rig_->recorder, &info](const FileResult& res, const FileInfo& i) {
                              r->update([&] { info = res.ok() ? i : FileInfo{}; });
                            });
  ASSERT_TRUE(rig_->recorder->wait([&] { return info.has_value(); }, 10s));
  EXPECT_EQ(info->size, text.size());
  EXPECT_EQ(info->type, 1u);

  std::optional<FileResult> deleted;
  rig_->master->DeleteFile(request("/logs/record.txt"), [r = rig_->recorder, &deleted](const FileResult& res) {
    r->update([&] { deleted = res; });
  });
  ASSERT_TRUE(rig_->recorder->wait([&] { return deleted.has_value(); }, 10s));
  EXPECT_TRUE(deleted->ok());
  EXPECT_FALSE(fs::exists(fs::path(dir_->path()) / "logs" / "record.txt"));
}

TEST_F(FileE2E, RefusalsEndAtTheOpen) {
  struct Case {
    const char* path;
    bool with_key;
    FileStatus status;
  };
  // The last path goes into logs, back to the root and then one level above it.
  const Case cases[] = {
      {"/logs/missing.cfg", true, FileStatus::FILE_NOT_FOUND},
      {"/secret.txt", true, FileStatus::PERMISSION_DENIED},       // no owner read bit
      {"/logs/fault.cfg", false, FileStatus::PERMISSION_DENIED},  // no key
      {"/link.txt", true, FileStatus::PERMISSION_DENIED},         // a link out of the folder
      {"/logs/../../outside.txt", true, FileStatus::PERMISSION_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto t = run_read(request(c.path, c.with_key));
    ASSERT_TRUE(t->result);
    // A refused open is still a completed exchange, so the summary is SUCCESS and the refusal
    // shows in the status.
    EXPECT_EQ(t->result->summary, TaskCompletion::SUCCESS);
    EXPECT_EQ(t->result->status, c.status);
    EXPECT_EQ(t->result->step, FileStep::OPEN);
    EXPECT_TRUE(t->data.empty());
  }
  // A wrong password is refused at AUTHENTICATE_FILE.
  auto wrong = request("/logs/fault.cfg");
  wrong.password = "guess";
  auto t = run_read(wrong);
  EXPECT_TRUE(t->result->refused);
  EXPECT_EQ(t->result->step, FileStep::AUTHENTICATE);
}

TEST_F(FileE2E, ADropInTheMiddleOfAReadEndsItAsNoComms) {
  auto t = std::make_shared<Transfer>(rig_->recorder);
  rig_->master->ReadFile(request("/big.bin"), t);
  // Data in hand proves that the open is over, so the drop falls in the READ step.
  ASSERT_TRUE(rig_->recorder->wait([&] { return t->data.size() >= 2000; }, 10s));
  sim_->send("drop");
  ASSERT_TRUE(rig_->recorder->wait([&] { return t->result.has_value(); }, 10s));
  EXPECT_EQ(t->result->summary, TaskCompletion::FAILURE_NO_COMMS);
  EXPECT_EQ(t->result->step, FileStep::READ);
  EXPECT_LT(t->data.size(), 256u * 1024);
  // The master reconnects and the whole file reads.
  ASSERT_TRUE(sim_->wait_for("^disconnected"));
  ASSERT_TRUE(sim_->wait_for("^connected", 5000ms));
  // A connection alone does not make the master count the outstation as online, so this polls for
  // at most 100 x 50 ms = 5 s.
  for (int i = 0; i < 100 && !rig_->master->GetStatistics().online; ++i) std::this_thread::sleep_for(50ms);
  // A new handler starts empty, so the full size shows a read from the beginning and not the
  // remainder of the broken one.
  auto again = run_read(request("/big.bin"));
  ASSERT_TRUE(again->result->ok());
  EXPECT_EQ(again->data.size(), 256u * 1024);
}

}  // namespace
}  // namespace dnp3::e2e
