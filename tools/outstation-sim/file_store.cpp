// SPDX-License-Identifier: Apache-2.0
#include "file_store.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace sim {

namespace {

using namespace dnp3;
using app::FileCommandStatus;
using app::FileObject;

// The master names files by absolute paths ("/data/log.txt"): they are taken below the folder,
// "/" being the folder itself. Nothing when the name could lead out of it.
std::optional<std::string> relative_name(const std::string& name) {
  // Slashes are cut at both ends only: "//data/log/" becomes "data/log". What is left still has to
  // pass files::refuse_relative before it is used.
  const auto start = name.find_first_not_of('/');
  // An empty name and a name made only of slashes both end here, so opening "/" in mode READ lists
  // the served folder.
  if (start == std::string::npos) return std::string(".");
  std::string rel = name.substr(start);
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  if (files::refuse_relative(rel)) return std::nullopt;
  return rel;
}

// Takes a positive errno. The calls in files:: return it negated, so callers pass -fd or -r, while
// after a direct system call they pass errno itself. ENOTDIR counts as not found because nothing
// can exist below a plain file, as in "a.txt/b". An error without a case of its own becomes
// UNDEFINED.
uint8_t status_of_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return static_cast<uint8_t>(FileStatus::FILE_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EXDEV:  // the path leaves the folder
    case ELOOP: return static_cast<uint8_t>(FileStatus::PERMISSION_DENIED);
    case EISDIR: return static_cast<uint8_t>(FileStatus::INVALID_MODE);
    default: return static_cast<uint8_t>(FileStatus::UNDEFINED);
  }
}

uint8_t status(FileStatus s) { return static_cast<uint8_t>(s); }

// Whole milliseconds, rounded down: 1 s and 500999999 ns give 1000 + 500 = 1500.
uint64_t mtime_ms(const struct stat& st) {
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec / 1000000);
}

// A refused request gets handle 0, which open_file does not hand out at the start since its
// handles count up from 0x1001. The request id is echoed so that the master can match the answer.
FileCommandStatus refusal(uint16_t request_id, uint8_t code, std::string text = {}) {
  return FileCommandStatus{0, 0, 0, request_id, code, std::move(text)};
}

// Owns one descriptor and closes it on every way out of a scope, which lets the methods below
// return a refusal at any point. A negative value is kept and not closed: it holds the negated
// errno of a failed open, read back through get(). Copying is deleted because two owners would
// close the same descriptor twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller, who must close it from then on; the destructor then sees
  // -1 and does nothing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

// A negative root is a negated errno and becomes the error text. The constructor is private, so
// std::make_shared cannot reach it and the store is made with new.
std::variant<std::shared_ptr<FileStore>, std::string> FileStore::open(const FileSettings& settings) {
  const int root = files::open_root(settings.folder);
  if (root < 0) return settings.folder + ": " + std::strerror(-root);
  return std::shared_ptr<FileStore>(new FileStore(settings, root));
}

// The key is drawn once and holds for the life of the store. It is drawn again while it is 0,
// because authenticate answers 0 for a refused login and that value must not match.
FileStore::FileStore(FileSettings settings, int root) : settings_(std::move(settings)), root_(root) {
  std::random_device random;
  while (key_ == 0) key_ = random();
}

FileStore::~FileStore() {
  on_connection_closed();
  ::close(root_);
}

// OpenFile has no destructor that closes fd, so every entry must pass through here before it
// leaves open_, or its descriptor leaks. Setting fd to -1 makes a second call close nothing.
void FileStore::drop(OpenFile& file) {
  file.writer.discard();
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

// Handles do not outlive the connection. A file in mode WRITE that was not closed by then loses
// its new content, since drop discards the writer without a commit.
void FileStore::on_connection_closed() {
  for (auto& [handle, file] : open_) drop(file);
  open_.clear();
}

// Without a configured user any key passes, including the one a master sends when it never
// authenticated.
bool FileStore::key_ok(uint32_t key) const { return settings_.user.empty() || key == key_; }

// The function code picks the method and also the object type it needs. A request whose object
// does not fit its function, such as OPEN_FILE with a transport block, yields nullopt, as does a
// function that is not listed.
std::optional<FileObject> FileStore::answer(app::FunctionCode function, const FileObject& request) {
  using F = app::FunctionCode;
  const auto* command = std::get_if<app::FileCommand>(&request);
  const auto* handle = std::get_if<FileCommandStatus>(&request);
  const auto* block = std::get_if<app::FileTransport>(&request);
  switch (function) {
    case F::AUTHENTICATE_FILE:
      if (const auto* auth = std::get_if<app::FileAuth>(&request)) return authenticate(*auth);
      return std::nullopt;
    case F::OPEN_FILE: return command ? std::optional<FileObject>(open_file(*command)) : std::nullopt;
    case F::DELETE_FILE: return command ? std::optional<FileObject>(delete_file(*command)) : std::nullopt;
    case F::CLOSE_FILE: return handle ? std::optional<FileObject>(close_file(*handle, true)) : std::nullopt;
    case F::ABORT_FILE: return handle ? std::optional<FileObject>(close_file(*handle, false)) : std::nullopt;
    case F::GET_FILE_INFO:
      if (const auto* d = std::get_if<app::FileDescriptor>(&request)) return info(*d);
      return std::nullopt;
    case F::READ: return block ? std::optional<FileObject>(read_block(*block)) : std::nullopt;
    case F::WRITE: return block ? std::optional<FileObject>(write_block(*block)) : std::nullopt;
    default: return std::nullopt;
  }
}

app::FileAuth FileStore::authenticate(const app::FileAuth& request) const {
  const bool ok = settings_.user.empty() || (request.user == settings_.user && request.password == settings_.password);
  return app::FileAuth{{}, {}, ok ? key_ : 0};
}

FileCommandStatus FileStore::open_file(const app::FileCommand& request) {
  const uint16_t id = request.request_id;
  if (!key_ok(request.key)) return refusal(id, status(FileStatus::PERMISSION_DENIED));
  if (open_.size() >= MAX_OPEN) return refusal(id, status(FileStatus::TOO_MANY_OPEN));
  const auto rel = relative_name(request.name);
  if (!rel) return refusal(id, status(FileStatus::PERMISSION_DENIED), "outside the served folder");
  // A master that asks for 0 leaves the choice to the store. With a limit of 1024, asking for 0 or
  // 4096 gives 1024 and asking for 512 gives 512. Both sides must then use the agreed size,
  // because read_block computes offsets from it.
  const uint16_t asked = request.max_block == 0 ? settings_.block_size : request.max_block;
  OpenFile file;
  file.block_size = std::min(asked, settings_.block_size);
  const auto mode = static_cast<FileMode>(request.mode);
  struct stat st {};
  if (mode == FileMode::READ) {
    Fd fd(files::open_beneath(root_, *rel, O_RDONLY));
    if (fd.get() < 0) return refusal(id, status_of_errno(-fd.get()));
    if (::fstat(fd.get(), &st) != 0) return refusal(id, status_of_errno(errno));
    // The open alone does not settle this: a privileged process can open a file whose read bit is
    // off.
    if (!(st.st_mode & S_IRUSR)) return refusal(id, status(FileStatus::PERMISSION_DENIED));
    file.directory = S_ISDIR(st.st_mode);
    if (file.directory) {
      // The listing is taken once and served from memory, so its blocks stay consistent while the
      // directory changes. The descriptor is not kept and closes with fd.
      file.listing = listing(fd.get());
      file.size = file.listing.size();
    } else {
      file.size = static_cast<uint64_t>(st.st_size);
      file.fd = fd.release();
    }
  } else if (mode == FileMode::WRITE || mode == FileMode::APPEND) {
    // O_PATH looks the file up without opening its content, so the type and the write bit can be
    // judged before anything is created or changed.
    Fd existing(files::open_beneath(root_, *rel, O_PATH));
    if (existing.get() >= 0 && ::fstat(existing.get(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return refusal(id, status(FileStatus::INVALID_MODE));
      if (!(st.st_mode & S_IWUSR)) return refusal(id, status(FileStatus::PERMISSION_DENIED));
    } else if (mode == FileMode::APPEND || -existing.get() != ENOENT) {
      // A missing file stops only APPEND, which then gets FILE_NOT_FOUND. WRITE goes on after
      // ENOENT, because it creates the file.
      return refusal(id, status_of_errno(-existing.get()));
    }
    file.writing = true;
    if (mode == FileMode::WRITE) {
      // The mask keeps the nine permission bits, so a request for 04755 creates the file with
      // 0755.
      const int r = file.writer.create(root_, *rel, request.permissions & 0777);
      if (r < 0) return refusal(id, status_of_errno(-r));
    } else {
      // O_APPEND makes the system put each write at the current end of the file, so write_block
      // needs no offset.
      file.fd = files::open_beneath(root_, *rel, O_WRONLY | O_APPEND);
      if (file.fd < 0) return refusal(id, status_of_errno(-file.fd));
    }
  } else {
    return refusal(id, status(FileStatus::INVALID_MODE));
  }
  const uint32_t handle = next_handle_++;
  // The answer's values are read before file is moved into the map. The size field has 32 bits, so
  // a 5 GiB file is reported as UINT32_MAX.
  const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(file.size, UINT32_MAX));
  const uint16_t block_size = file.block_size;
  const bool writing = file.writing;
  open_.emplace(handle, std::move(file));
  return FileCommandStatus{handle, writing ? 0 : size, block_size, id, status(FileStatus::SUCCESS), {}};
}

// CLOSE_FILE comes with save set and ABORT_FILE without it. The handle is gone afterwards in both
// cases, even when the commit fails with FATAL, so a second close gets INVALID_HANDLE.
FileCommandStatus FileStore::close_file(const FileCommandStatus& request, bool save) {
  auto it = open_.find(request.handle);
  if (it == open_.end()) return refusal(request.request_id, status(FileStatus::INVALID_HANDLE));
  uint8_t result = status(FileStatus::SUCCESS);
  // Only mode WRITE has an open writer. Appended blocks are already in the file, so aborting an
  // APPEND does not take them back.
  if (save && it->second.writer.open() && it->second.writer.commit() < 0) result = status(FileStatus::FATAL);
  drop(it->second);
  open_.erase(it);
  return FileCommandStatus{request.handle, 0, 0, request.request_id, result, {}};
}

FileCommandStatus FileStore::delete_file(const app::FileCommand& request) {
  const uint16_t id = request.request_id;
  if (!key_ok(request.key)) return refusal(id, status(FileStatus::PERMISSION_DENIED));
  const auto rel = relative_name(request.name);
  // The served folder itself can be opened and listed but not deleted.
  if (!rel || *rel == ".") return refusal(id, status(FileStatus::PERMISSION_DENIED), "outside the served folder");
  const auto slash = rel->rfind('/');
  // Unlinking works on a name inside a directory, so the path is split: "logs/a.txt" gives "logs"
  // and "a.txt", and "a.txt" gives "." and "a.txt".
  const std::string folder = slash == std::string::npos ? "." : rel->substr(0, slash);
  const std::string name = slash == std::string::npos ? *rel : rel->substr(slash + 1);
  Fd dir(files::open_beneath(root_, folder, O_PATH | O_DIRECTORY));
  if (dir.get() < 0) return refusal(id, status_of_errno(-dir.get()));
  struct stat st {};
  // A symbolic link is examined itself rather than its target, and so fails the regular file test
  // that follows.
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return refusal(id, status_of_errno(errno));
  if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return refusal(id, status(FileStatus::PERMISSION_DENIED));
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return refusal(id, status_of_errno(errno));
  return FileCommandStatus{0, 0, 0, id, status(FileStatus::SUCCESS), {}};
}

FileObject FileStore::info(const app::FileDescriptor& request) {
  const uint16_t id = request.request_id;
  const auto rel = relative_name(request.info.name);
  if (!rel) return refusal(id, status(FileStatus::PERMISSION_DENIED), "outside the served folder");
  // O_PATH needs no read permission on the file, so a file that refuses reading can still be
  // described.
  Fd fd(files::open_beneath(root_, *rel, O_PATH));
  struct stat st {};
  if (fd.get() < 0) return refusal(id, status_of_errno(-fd.get()));
  if (::fstat(fd.get(), &st) != 0) return refusal(id, status_of_errno(errno));
  FileInfo info{request.info.name, S_ISDIR(st.st_mode) ? uint16_t{0} : uint16_t{1},
                static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX)), mtime_ms(st),
                static_cast<uint16_t>(st.st_mode & 0777)};
  if (S_ISDIR(st.st_mode)) {
    Fd dir(files::open_beneath(root_, *rel, O_RDONLY | O_DIRECTORY));
    // For a directory the size is the number of entries its listing would carry, at most
    // MAX_ENTRIES, or 0 when it cannot be opened for reading.
    info.size = dir.get() < 0 ? 0 : static_cast<uint32_t>(app::parse_directory(listing(dir.get()))->size());
  }
  return app::FileDescriptor{info, id};
}

std::vector<uint8_t> FileStore::listing(int dir_fd) const {
  std::vector<FileInfo> entries;
  // Opening "." again gives fdopendir a descriptor of its own, which closedir closes. The caller's
  // dir_fd stays open and is used again below for the sub-directories.
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return {};
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // The limit applies in the order readdir returns names, before the sort, so a larger directory
    // keeps the first 4096 found and not the first 4096 by name.
    if (name == "." || name == ".." || entries.size() >= MAX_ENTRIES) continue;
    struct stat st {};
    // A file that vanished since readdir returned it is left out; the rest of the listing goes on.
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;  // links and devices are not served
    entries.push_back(FileInfo{name, S_ISDIR(st.st_mode) ? uint16_t{0} : uint16_t{1},
                               static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX)),
                               mtime_ms(st), static_cast<uint16_t>(st.st_mode & 0777)});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
  // A sub-directory's size is its number of entries.
  for (auto& e : entries) {
    if (e.type != 0) continue;
    const int sub = ::openat(dir_fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Once fdopendir succeeds, closedir also closes sub. When it fails, sub is still ours and the
    // else branch closes it.
    if (DIR* d = sub < 0 ? nullptr : ::fdopendir(sub)) {
      uint32_t n = 0;
      while (const dirent* s = ::readdir(d))
        n += std::string_view(s->d_name) != "." && std::string_view(s->d_name) != "..";
      e.size = n;
      ::closedir(d);
    } else if (sub >= 0) {
      ::close(sub);
    }
  }
  return app::encode_directory(entries);
}

// Blocks may be asked for in any order and repeatedly, since nothing about the position is stored.
// With a size of 2500 and blocks of 1024, block 2 starts at 2048, carries 452 bytes and is the
// last. A block past the end comes back empty and marked last.
FileObject FileStore::read_block(const app::FileTransport& request) {
  auto it = open_.find(request.handle);
  if (it == open_.end() || it->second.writing)
    return app::FileTransportStatus{request.handle, request.block, false, status(FileStatus::INVALID_HANDLE), {}};
  auto& file = it->second;
  // The product is taken in 64 bits: block 4194304 of 1024 bytes starts at 2^32, which would wrap
  // to 0 in 32 bits.
  const uint64_t offset = uint64_t{request.block} * file.block_size;
  app::FileTransport out{request.handle, request.block, false, {}};
  const uint64_t left = offset < file.size ? file.size - offset : 0;
  out.data.resize(static_cast<size_t>(std::min<uint64_t>(left, file.block_size)));
  if (file.directory) {
    // The offset is clamped to the size because an iterator past the end of the listing is
    // undefined even when nothing is copied.
    std::copy_n(file.listing.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(offset, file.size)), out.data.size(),
                out.data.begin());
  } else if (!out.data.empty()) {
    const ssize_t n = ::pread(file.fd, out.data.data(), out.data.size(), static_cast<off_t>(offset));
    if (n < 0) return app::FileTransportStatus{request.handle, request.block, false, status(FileStatus::FATAL), {}};
    // A read may return less than asked, for instance when the file shrank; without this the zeros
    // from the first resize would go out as data.
    out.data.resize(static_cast<size_t>(n));
  }
  // The test includes equality, so a file of exactly 2048 bytes ends with block 1 and an empty
  // file with block 0.
  out.last = offset + out.data.size() >= file.size;
  return out;
}

// Blocks must arrive in order. After blocks 0 and 1, block 1 again is acknowledged without being
// written, block 2 is written and block 3 gets BLOCK_SEQ. The last flag is only echoed: the file
// stays open until it is closed or aborted.
app::FileTransportStatus FileStore::write_block(const app::FileTransport& request) {
  app::FileTransportStatus out{request.handle, request.block, request.last, status(FileStatus::SUCCESS), {}};
  auto it = open_.find(request.handle);
  if (it == open_.end() || !it->second.writing) return out.status = status(FileStatus::INVALID_HANDLE), out;
  auto& file = it->second;
  if (request.block + 1 == file.next_block) return out;  // the master sent it again: written already
  if (request.block != file.next_block) return out.status = status(FileStatus::BLOCK_SEQ), out;
  if (request.data.size() > file.block_size) return out.status = status(FileStatus::BUFFER_OVERRUN), out;
  int r = 0;
  // An open writer means mode WRITE; otherwise the file was opened for APPEND and is written
  // directly.
  if (file.writer.open()) {
    r = file.writer.write(request.data.data(), request.data.size());
  } else if (!request.data.empty() && ::write(file.fd, request.data.data(), request.data.size()) < 0) {
    r = -errno;
  }
  if (r < 0) return out.status = status(FileStatus::FATAL), out;
  // The count moves only after a successful write, so a block that failed is still the one
  // expected next.
  ++file.next_block;
  return out;
}

}  // namespace sim
