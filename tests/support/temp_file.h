// SPDX-License-Identifier: Apache-2.0
#pragma once
// Files and folders of their own in the system's temporary folder (std::filesystem::temp_directory_path,
// which honours $TMPDIR): created under a unique name, removed on destruction. For tests and
// benches that hand a file to a process (a database, a capture, a state file), so parallel runs
// never share one.
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The whole text of a file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);

class TempFile {
 public:
  // "<temp folder>/<stem>_XXXXXX<suffix>"; throws std::runtime_error when no file can be made.
  explicit TempFile(std::string_view stem, std::string_view suffix = "");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  // Replaces the contents with `text`; false when it cannot be written.
  bool write(std::string_view text) const;

 private:
  std::string path_;
};

// A folder, removed with all it holds on destruction.
class TempDir {
 public:
  // "<temp folder>/<stem>_XXXXXX"; throws std::runtime_error when no folder can be made.
  explicit TempDir(std::string_view stem);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` inside the folder.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
