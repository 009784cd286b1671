// SPDX-License-Identifier: Apache-2.0
#include "channel/credential_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace dnp3::tls {

namespace {

// Loads a small stored file whole, reporting failure as a reason text. The path is examined,
// opened and examined again through the descriptor, so the later checks and the reads all concern
// one and the same file. Contents are returned only once the end of the file is reached; a failure
// midway discards what was read.
CredentialRead refused(std::string why) { return {false, std::move(why)}; }

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

CredentialRead read_credential_file(const std::string& path) {
  // Looked at before it is opened: opening a device can itself do something (a tape rewinds).
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return refused(std::strerror(errno));
  if (!S_ISREG(named.st_mode)) return refused(std::string("not a regular file (") + kind_of(named.st_mode) + ")");
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refused(std::strerror(errno));
  // Declared right after the open so that every return below closes the descriptor.
  struct CloseAtEnd {
    int fd;
    ~CloseAtEnd() { ::close(fd); }
  } closer{fd};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return refused(std::strerror(errno));
  // What was looked at must be what was opened: the name may have been replaced in between.
  if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return refused("replaced while it was opened");
  }
  struct statfs where {};
  // Files of /proc report themselves as regular, so the mode tests let them through; the file
  // system type tells them apart.
  if (::fstatfs(fd, &where) == 0 && (where.f_type == PROC_SUPER_MAGIC || where.f_type == SYSFS_MAGIC)) {
    return refused("a file of the kernel (/proc or /sys), not a stored one");
  }
  if (static_cast<uint64_t>(opened.st_size) > MAX_CREDENTIAL_BYTES) {
    return refused("larger than " + std::to_string(MAX_CREDENTIAL_BYTES) + " bytes");
  }
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refused(std::strerror(errno));
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // Counted again because the file may grow after fstat. Exactly 1048576 bytes still pass, and
    // the text exceeds the limit by at most one buffer.
    if (text.size() > MAX_CREDENTIAL_BYTES)
      return refused("larger than " + std::to_string(MAX_CREDENTIAL_BYTES) + " bytes");
  }
  return {true, std::move(text)};
}

}  // namespace dnp3::tls
