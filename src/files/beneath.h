// SPDX-License-Identifier: Apache-2.0
#pragma once
// Files below one folder and never outside it: opened with openat2 RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS (no "..", no absolute path, no symbolic link on the way), and written under
// a temporary name that takes the file's name only once the whole file is there.
#include <fcntl.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace files {

// Why `path` may not name a file below the folder: empty, absolute, a "." or ".." part, an empty
// part, a control character; nothing when it may.
std::optional<std::string> refuse_relative(std::string_view path);

// The folder files are opened below (O_PATH | O_DIRECTORY); -errno when it cannot be opened.
int open_root(const std::string& folder);
// openat2 below `root` (see above); a file descriptor, or -errno (EXDEV, ELOOP: it leaves the folder).
int open_beneath(int root, const std::string& path, int flags, mode_t mode = 0);

// A file written below `root` under a temporary name in the same folder; commit() gives it its
// name, and a writer dropped before commit() removes what it wrote.
class BeneathWriter {
 public:
  BeneathWriter() = default;
  ~BeneathWriter() { discard(); }
  BeneathWriter(BeneathWriter&& other) noexcept;
  BeneathWriter& operator=(BeneathWriter&& other) noexcept;
  BeneathWriter(const BeneathWriter&) = delete;
  BeneathWriter& operator=(const BeneathWriter&) = delete;

  // -errno when the folder of `path` cannot be opened below `root` or the temporary not created.
  int create(int root, const std::string& path, mode_t mode = 0644);
  // All of `size` octets, or -errno.
  int write(const void* data, size_t size);
  // fsync, then rename over the final name; -errno on failure (the temporary is then removed).
  int commit();
  void discard();
  bool open() const { return fd_ >= 0; }

 private:
  int dir_ = -1;  // the file's folder
  int fd_ = -1;
  std::string temp_;  // names inside dir_
  std::string final_;
};

}  // namespace files
