// SPDX-License-Identifier: Apache-2.0
// The file operations against the agent binary and the simulator serving a folder: write, read
// back (into -files-dir and as base64), list, information, delete, the outstation's refusals,
// every local name that tries to leave -files-dir, and a link that drops in the middle of a read.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agent_with_sim.h"
#include "server/json.h"
#include "temp_file.h"

namespace {

using namespace agent_e2e;
using test_support::slurp;
namespace fs = std::filesystem;

// Runs the agent's file operations through its control port and checks the outcome on disk as well
// as in the replies. Three temporary folders keep the sides apart: the simulator serves one, the
// agent gets another as -files-dir, and the third is the place that symbolic links in the agent's
// folder point to. The processes and folders are set up once and shared, so a file one case leaves
// behind is there for the next. Each case sends its requests through call() and reads the replies
// with succeeded() and detail().
class Files : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    outside = std::make_unique<test_support::TempDir>("files-outside");
    served = std::make_unique<test_support::TempDir>("files-served");
    local = std::make_unique<test_support::TempDir>("files-local");
    fs::create_directory(fs::path(served->path()) / "logs");
    // Mode 0200 leaves the file writable but not readable, so opening it for a read yields
    // PERMISSION_DENIED. This relies on the simulator not running as root, which skips such
    // permission checks.
    std::ofstream(fs::path(served->path()) / "secret.txt") << "no";
    ::chmod((fs::path(served->path()) / "secret.txt").c_str(), 0200);
    // At a block size of 256 this is 512 * 1024 / 256 = 2048 blocks, which keeps a read running
    // long enough to be seen and interrupted.
    std::string big(512 * 1024, 'x');
    std::ofstream(fs::path(served->path()) / "big.bin") << big;
    std::ofstream(fs::path(outside->path()) / "outside.txt") << "outside";
    fs::create_directory(fs::path(local->path()) / "in");
    // Both links have harmless names without "..", so only following them leads out of the folder.
    fs::create_symlink(outside->path(), fs::path(local->path()) / "away");
    fs::create_symlink(fs::path(outside->path()) / "outside.txt", fs::path(local->path()) / "away.txt");
    start({"--quiet", "--files", served->path(), "--file-block", "256"}, {"-files-dir", local->path(), "-concurrent"});
    // call() addresses oid 1 in every request, so the add must have given out exactly that oid.
    ASSERT_NE(ask(add_request(sim->port(0)), 15s).find(R"("oid": 1)"), std::string::npos);
  }
  // The processes were started on these folders, so they are stopped before the folders go.
  static void TearDownTestSuite() {
    stop();
    served.reset();
    local.reset();
    outside.reset();
  }

  // `params` is pasted in unescaped and must be a complete JSON object. A reply that does not
  // parse becomes a default Value.
  static json::Value call(const std::string& op, const std::string& params, std::chrono::milliseconds t = 20s) {
    const std::string reply = ask(R"({"op": ")" + op + R"(", "oid": 1, "params": )" + params + "}", t);
    auto parsed = json::parse(reply);
    return std::holds_alternative<json::Value>(parsed) ? std::get<json::Value>(parsed) : json::Value();
  }
  // A missing member and one that is not a string both read as "".
  static std::string text(const json::Value& v, std::string_view name) {
    const json::Value* found = v.find(name);
    return found && found->is_string() ? found->as_string() : "";
  }
  static std::string detail(const json::Value& reply) { return text(reply, "detail"); }
  // A success reply may carry no "status" at all: it then reads as "", which passes.
  static bool succeeded(const json::Value& reply) { return reply.find("params") && text(reply, "status") != "ERROR"; }

  static inline std::unique_ptr<test_support::TempDir> outside, served, local;
};

TEST_F(Files, WriteReadListInfoDelete) {
  // The 200 lines make 4290 bytes, more than sixteen blocks of 256, so the copy has to survive
  // being split and joined.
  std::string record;
  for (int i = 0; i < 200; ++i) record += "sample " + std::to_string(i) + ",12.5,-3.25\n";
  std::ofstream(fs::path(local->path()) / "in" / "fault.csv") << record;
  auto w = call("file_write", R"({"path": "/logs/fault.csv", "from": "in/fault.csv"})");
  ASSERT_TRUE(succeeded(w)) << detail(w);
  EXPECT_EQ(slurp(fs::path(served->path()) / "logs" / "fault.csv"), record);

  auto r = call("file_read", R"({"path": "/logs/fault.csv", "to": "in/copy.csv"})");
  ASSERT_TRUE(succeeded(r)) << detail(r);
  EXPECT_EQ(slurp(fs::path(local->path()) / "in" / "copy.csv"), record);

  // Without a "to" the content comes back in the reply: the 5 bytes become 8 base64 characters,
  // the last one padding.
  std::ofstream(fs::path(served->path()) / "logs" / "small.txt") << "hello";
  auto b = call("file_read", R"({"path": "/logs/small.txt"})");
  ASSERT_TRUE(succeeded(b)) << detail(b);
  EXPECT_EQ(text(*b.find("params"), "base64"), "aGVsbG8=");

  auto l = call("file_list", R"({"path": "/logs"})");
  ASSERT_TRUE(succeeded(l)) << detail(l);
  const auto& entries = l.find("params")->find("entries")->as_array();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(text(entries[0], "name"), "fault.csv");
  EXPECT_EQ(text(entries[0], "type"), "file");
  EXPECT_EQ(entries[0].find("size")->get_int(), static_cast<int64_t>(record.size()));

  // A directory's size is its number of entries, here fault.csv and small.txt, so this has to run
  // before the delete.
  auto i = call("file_info", R"({"path": "/logs"})");
  ASSERT_TRUE(succeeded(i)) << detail(i);
  EXPECT_EQ(text(*i.find("params"), "type"), "directory");
  EXPECT_EQ(i.find("params")->find("size")->get_int(), 2);

  auto d = call("file_delete", R"({"path": "/logs/fault.csv"})");
  ASSERT_TRUE(succeeded(d)) << detail(d);
  EXPECT_FALSE(fs::exists(fs::path(served->path()) / "logs" / "fault.csv"));
}

TEST_F(Files, TheOutstationsRefusals) {
  EXPECT_EQ(detail(call("file_read", R"({"path": "/logs/none.txt"})")), "open: FILE_NOT_FOUND");
  EXPECT_EQ(detail(call("file_read", R"({"path": "/secret.txt"})")), "open: PERMISSION_DENIED");
  EXPECT_EQ(detail(call("file_delete", R"({"path": "/logs/none.txt"})")), "delete: FILE_NOT_FOUND");
  EXPECT_EQ(detail(call("file_info", R"({"path": "/none"})")), "info: FILE_NOT_FOUND");
}

TEST_F(Files, LocalNamesThatLeaveTheFolderAreRefused) {
  struct Case {
    const char* op;
    const char* params;
    const char* detail_starts;
  };
  // Absolute names and names that climb out with ".." are refused as names: "in/../../escaped.bin"
  // enters one folder and climbs two. Names through a symbolic link look fine and fail only when
  // the file is created or opened, hence the other detail.
  const Case cases[] = {
      {"file_read", R"({"path": "/big.bin", "to": "../escaped.bin"})", "The \"to\" must name a file below"},
      {"file_read", R"({"path": "/big.bin", "to": "in/../../escaped.bin"})", "The \"to\" must name a file below"},
      {"file_read", R"({"path": "/big.bin", "to": "/tmp/escaped.bin"})", "The \"to\" must name a file below"},
      {"file_read", R"({"path": "/big.bin", "to": "away/escaped.bin"})", "The \"to\" cannot be created"},
      {"file_write", R"({"path": "/logs/x", "from": "../x"})", "The \"from\" must name a file below"},
      {"file_write", R"({"path": "/logs/x", "from": "/etc/passwd"})", "The \"from\" must name a file below"},
      {"file_write", R"({"path": "/logs/x", "from": "away.txt"})", "The \"from\" cannot be opened"},
      {"file_write", R"({"path": "/logs/x", "from": "away/outside.txt"})", "The \"from\" cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const auto reply = call(c.op, c.params);
    EXPECT_EQ(text(reply, "status"), "ERROR");
    EXPECT_TRUE(detail(reply).starts_with(c.detail_starts)) << detail(reply);
  }
  // An "away/escaped.bin" that got through would land here, and an accepted write would show up as
  // logs/x.
  EXPECT_FALSE(fs::exists(fs::path(outside->path()) / "escaped.bin"));
  EXPECT_FALSE(fs::exists(fs::path(served->path()) / "logs" / "x"));
}

TEST_F(Files, ALinkDropInTheMiddleAbortsTheReadAndLeavesNoFile) {
  // The read goes on its own connection; "health" on this one shows it running.
  test_support::ControlClient reader(control_port, 5s);
  ASSERT_TRUE(reader.request(R"({"op": "file_read", "oid": 1, "params": {"path": "/big.bin", "to": "big.bin"}})"));
  bool seen = false;
  // Up to 200 tries with 10 ms between them. The drop must wait until the transfer is seen, or it
  // could hit before the read has begun.
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = ask(R"({"op": "health", "oid": 1})").find(R"("file_transfer": {"op": "file_read", "path": "/big.bin")") !=
           std::string::npos;
    if (!seen) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(seen);
  sim->send("drop");
  const auto reply = reader.reply(20s).value_or("");
  EXPECT_NE(reply.find("The link to the outstation dropped at read: the transfer was aborted"), std::string::npos)
      << reply;
  // Matching part of the name also catches a partial file kept under a longer name, such as
  // big.bin with a suffix.
  for (const auto& e : fs::directory_iterator(local->path()))
    EXPECT_EQ(e.path().filename().string().find("big.bin"), std::string::npos) << e.path();
}

}  // namespace
