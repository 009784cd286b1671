// SPDX-License-Identifier: Apache-2.0
// "files ls|info|get|put|rm": the words into the file operations' requests, the progress a
// "health" reply carries and its bar, and the base64 of a read saved as a local file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "file_transfer.h"
#include "requests.h"
#include "temp_file.h"

namespace {

// The password in the environment is set for all the rows, yet it is expected in the request of
// the one row that names a user.
TEST(ClientFiles, WordsBuildTheFileRequests) {
  ::setenv("DNP3_FILE_PASSWORD", "s3cret", 1);
  struct Case {
    std::vector<std::string> words;
    std::string json;  // empty: a usage error
    // Where the client itself is to save what it reads: the last part of the remote path, so
    // /logs/a.cfg gives a.cfg, or the local name given after it. It stays empty with --to, where
    // the destination travels in the request as "to".
    std::string save_to = "";
  };
  const Case cases[] = {
      {{"files", "ls", "1", "/logs"}, R"({"op":"file_list","oid":1,"params":{"path":"/logs"}})"},
      {{"files", "info", "2", "/logs/a.cfg"}, R"({"op":"file_info","oid":2,"params":{"path":"/logs/a.cfg"}})"},
      {{"files", "rm", "1", "/logs/a.cfg", "--user", "eng"},
       R"({"op":"file_delete","oid":1,"params":{"path":"/logs/a.cfg","user":"eng","password":"s3cret"}})"},
      {{"files", "get", "1", "/logs/a.cfg"}, R"({"op":"file_read","oid":1,"params":{"path":"/logs/a.cfg"}})", "a.cfg"},
      {{"files", "get", "1", "/logs/a.cfg", "copy.cfg"},
       R"({"op":"file_read","oid":1,"params":{"path":"/logs/a.cfg"}})",
       "copy.cfg"},
      {{"files", "get", "1", "/logs/a.cfg", "--to", "relay/a.cfg"},
       R"({"op":"file_read","oid":1,"params":{"path":"/logs/a.cfg","to":"relay/a.cfg"}})"},
      {{"files", "put", "1", "new.cfg", "/cfg/new.cfg", "--append"},
       R"({"op":"file_write","oid":1,"params":{"path":"/cfg/new.cfg","from":"new.cfg","mode":"append"}})"},
      {{"files", "put", "1", "/cfg/new.cfg"}, ""},  // no FROM
      {{"files", "mv", "1", "/a"}, ""},
      {{"files", "ls", "x", "/a"}, ""},
      {{"files", "ls", "1"}, ""},
      {{"files", "get", "1", "/"}, ""},  // nothing to name the local file after
  };
  for (const auto& c : cases) {
    // The fourth word is looked up with a check because "files ls 1" has three.
    SCOPED_TRACE(c.words[1] + " " + (c.words.size() > 3 ? c.words[3] : ""));
    const auto r = client::build_requests(c.words);
    if (c.json.empty()) {
      EXPECT_FALSE(r.error.empty());
      continue;
    }
    ASSERT_TRUE(r.error.empty()) << r.error;
    // One command line makes one request; the assertion also guards the index below.
    ASSERT_EQ(r.json.size(), 1u);
    EXPECT_EQ(r.json[0], c.json);
    EXPECT_EQ(r.file.save_to, c.save_to);
  }
}

TEST(ClientFiles, ProgressFromHealthAndItsBar) {
  const auto p = client::transfer_progress(
      R"({"params": {"Outstations": {"1": {"oid": 1, "online": true, "file_transfer": {"op": "file_read", )"
      R"("path": "/big.bin", "bytes": 2560, "size": 10240}}}}})");
  ASSERT_TRUE(p);
  // 2560 of 10240 is a quarter, so 5 of the 20 cells are filled.
  EXPECT_EQ(client::progress_bar(*p, 20), "[#####...............]  25%  2560/10240");
  // An outstation without a file_transfer entry has no progress to show, which is not the same as
  // progress of 0.
  EXPECT_FALSE(client::transfer_progress(R"({"params": {"Outstations": {"1": {"oid": 1}}}})"));
  // A size of 0 means there is no total to divide by: the bar stays empty and the octets moved so
  // far are printed without a percentage.
  EXPECT_EQ(client::progress_bar({100, 0}, 4), "[....]  100 octets");
}

TEST(ClientFiles, Base64IsSavedWhole) {
  const test_support::TempDir dir("client-files");
  const std::string path = (dir.path() / "out.txt").string();
  // The result tests false on success and true on failure. The eight characters with one pad
  // decode to the five octets of hello.
  EXPECT_FALSE(client::save_base64("aGVsbG8=", path));
  EXPECT_EQ(test_support::slurp(path), "hello");
  // An empty text is a valid encoding of nothing and must not be reported as bad base64.
  EXPECT_FALSE(client::save_base64("", (dir.path() / "empty.txt").string()));
  EXPECT_EQ(test_support::slurp(dir.path() / "empty.txt"), "");
  // Bad base64 leaves no file.
  EXPECT_TRUE(client::save_base64("not base64!", (dir.path() / "bad.txt").string()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "bad.txt"));
}

}  // namespace
