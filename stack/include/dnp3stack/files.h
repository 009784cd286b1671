// SPDX-License-Identifier: Apache-2.0
#pragma once
// File transfer (group 70): what a master asks of an outstation's files and what it hears back.
// Every procedure is a run of one-request steps (authenticate, open, blocks, close), each a task of
// the master's queue with the response timeout; an answer the outstation defers (a null response,
// the result later as a file event) is waited for up to `deferredTimeout`.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dnp3stack/config.h"
#include "dnp3stack/enums.h"

namespace dnp3 {

// The status code of g70v4 and g70v6.
enum class FileStatus : uint8_t {
  SUCCESS = 0,
  PERMISSION_DENIED = 1,
  INVALID_MODE = 2,
  FILE_NOT_FOUND = 3,
  FILE_LOCKED = 4,
  TOO_MANY_OPEN = 5,
  INVALID_HANDLE = 6,
  WRITE_BLOCK_SIZE = 7,
  COMM_LOST = 8,
  CANNOT_ABORT = 9,
  NOT_OPENED = 16,
  HANDLE_EXPIRED = 17,
  BUFFER_OVERRUN = 18,
  FATAL = 19,
  BLOCK_SEQ = 20,
  UNDEFINED = 255,
};
// "FILE_NOT_FOUND"; "UNDEFINED" for reserved codes.
const char* FileStatusToString(FileStatus status);

enum class FileMode : uint16_t { NONE = 0, READ = 1, WRITE = 2, APPEND = 3 };
enum class FileType : uint16_t { DIRECTORY = 0, SIMPLE = 1 };

// A file or directory as a g70v7 descriptor gives it.
struct FileInfo {
  std::string name;          // the path asked for, or a directory entry's name
  uint16_t type = 0;         // FileType; other values are reserved
  uint32_t size = 0;         // octets for a file, entries for a directory
  uint64_t created = 0;      // DNP3 time: ms since 1970 UTC
  uint16_t permissions = 0;  // Unix-like: 0x01A4 = rw-r--r--
};

// The step a procedure was at when it ended.
enum class FileStep : uint8_t { AUTHENTICATE, OPEN, READ, WRITE, CLOSE, ABORT, DELETE, INFO };
const char* FileStepToString(FileStep step);  // "open", "read", ...

struct FileResult {
  // SUCCESS when every step was answered; otherwise how `step` ended (FAILURE_NO_COMMS: the link
  // went down, or was down).
  TaskCompletion summary = TaskCompletion::SUCCESS;
  FileStep step = FileStep::OPEN;
  // The outstation's status at `step` (SUCCESS when it sent none, or when `summary` failed first).
  FileStatus status = FileStatus::SUCCESS;
  std::string text;      // the status's optional text
  bool refused = false;  // AUTHENTICATE_FILE answered key 0
  bool aborted = false;  // the handler stopped the transfer and ABORT_FILE was sent
  uint64_t bytes = 0;    // data octets read or written

  static FileResult Failed(TaskCompletion summary) {
    FileResult r;
    r.summary = summary;
    return r;
  }
  bool ok() const {
    return summary == TaskCompletion::SUCCESS && status == FileStatus::SUCCESS && !refused && !aborted;
  }
};

struct FileRequest {
  std::string path;                // the outstation's name for the file or directory
  FileMode mode = FileMode::READ;  // WRITE or APPEND for WriteFile
  uint32_t size = 0;               // WriteFile: the octets to be written
  uint16_t permissions = 0x01A4;   // WriteFile: of a file it creates
  uint16_t maxBlockSize = 1024;    // proposed; the outstation may agree a smaller one
  // Both empty: no AUTHENTICATE_FILE, key 0. Never logged.
  std::string user;
  std::string password;
  TimeDuration deferredTimeout = TimeDuration::Seconds(10);
  uint32_t maxDirectoryBytes = 1 << 20;  // ReadDirectory: a longer listing fails
};

// Called on the manager's worker thread, in order, for one transfer.
class IFileTransferHandler {
 public:
  virtual ~IFileTransferHandler() = default;
  // The OPEN succeeded: the size the outstation reported and the block size agreed.
  virtual void OnOpened(uint32_t size, uint16_t blockSize) {
    (void)size;
    (void)blockSize;
  }
  // ReadFile: one block's data; false stops the transfer (ABORT_FILE).
  virtual bool OnBlock(std::span<const uint8_t> data) {
    (void)data;
    return true;
  }
  // WriteFile: fills `data` with the next block (at most `max` octets) and sets `last` on the final
  // one; false stops the transfer (ABORT_FILE).
  virtual bool NextBlock(size_t max, std::vector<uint8_t>& data, bool& last) {
    (void)max;
    data.clear();
    last = true;
    return true;
  }
  virtual void OnDone(const FileResult& result) = 0;
};

using FileCallbackT = std::function<void(const FileResult&)>;
using FileInfoCallbackT = std::function<void(const FileResult&, const FileInfo&)>;
using DirectoryCallbackT = std::function<void(const FileResult&, const std::vector<FileInfo>&)>;

}  // namespace dnp3
