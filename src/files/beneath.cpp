// SPDX-License-Identifier: Apache-2.0
#include "files/beneath.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace files {

namespace {

// "a/b.txt" gives {"a", "b.txt"}. A bare "b.txt" gives {".", "b.txt"}, so that create() always has
// a folder to open, here the root itself.
std::pair<std::string, std::string> split_last(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::optional<std::string> refuse_relative(std::string_view path) {
  if (path.empty()) return "an empty path";
  if (path.front() == '/') return "an absolute path";
  for (const char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control character in the path";
  size_t start = 0;
  // `<=` lets a trailing slash be caught: for "a/" the second round starts at 2, the size, and
  // finds an empty part. For "a" the next start is 2, past the size of 1, and the loop ends.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const auto part = path.substr(start, end - start);
    if (part.empty()) return "an empty part in the path";
    if (part == "..") return "a \"..\" part in the path";
    if (part == ".") return "a \".\" part in the path";
    start = end + 1;
  }
  return std::nullopt;
}

int open_root(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

int open_beneath(int root, const std::string& path, int flags, mode_t mode) {
  // Zeroed first because openat2 rejects unknown bits that open would ignore.
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  return fd < 0 ? -errno : static_cast<int>(fd);
}

// The member defaults of -1 are already in place here, so the assignment's discard() finds nothing
// to close.
BeneathWriter::BeneathWriter(BeneathWriter&& other) noexcept { *this = std::move(other); }

BeneathWriter& BeneathWriter::operator=(BeneathWriter&& other) noexcept {
  if (this != &other) {
    discard();
    // Leaving -1 behind keeps the source's destructor from closing the descriptors or removing the
    // file now owned here.
    dir_ = std::exchange(other.dir_, -1);
    fd_ = std::exchange(other.fd_, -1);
    temp_ = std::move(other.temp_);
    final_ = std::move(other.final_);
  }
  return *this;
}

int BeneathWriter::create(int root, const std::string& path, mode_t mode) {
  discard();
  static std::atomic<unsigned> counter{0};
  auto [folder, name] = split_last(path);
  const int dir = open_beneath(root, folder, O_PATH | O_DIRECTORY);
  if (dir < 0) return dir;
  // For "b.txt" this gives a name like ".b.txt.part-1234-0": the process id keeps processes apart,
  // the counter the writers within one. O_EXCL makes a leftover of that name an error instead of
  // reusing it.
  std::string temp = "." + name + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const int fd = open_beneath(dir, temp, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) {
    ::close(dir);
    return fd;
  }
  // Members are set only once both opens have succeeded, so a failed create() leaves the writer
  // closed.
  dir_ = dir;
  fd_ = fd;
  temp_ = std::move(temp);
  final_ = std::move(name);
  return 0;
}

int BeneathWriter::write(const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  // A write may take only part: of 10 octets 4 go out, then the loop offers the other 6. After an
  // error the partial temporary stays, and commit() would not notice, so the caller must not call
  // it.
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int BeneathWriter::commit() {
  int result = 0;
  // The data is synced before the rename, and a failed fsync skips the rename, leaving any file
  // already under the final name untouched. errno is read before discard() can change it.
  if (::fsync(fd_) != 0 || ::renameat(dir_, temp_.c_str(), dir_, final_.c_str()) != 0) result = -errno;
  if (result == 0) {
    ::fsync(dir_);
    ::close(fd_);
    ::close(dir_);
    fd_ = dir_ = -1;
    return 0;
  }
  discard();
  return result;
}

// May be called repeatedly. The temporary is unlinked through dir_, so that descriptor must be
// closed last.
void BeneathWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlinkat(dir_, temp_.c_str(), 0);
  }
  if (dir_ >= 0) ::close(dir_);
  fd_ = dir_ = -1;
}

}  // namespace files
