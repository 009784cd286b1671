// SPDX-License-Identifier: Apache-2.0
#pragma once
// The file transfers running, per outstation, for "health": written by the DNP3 worker thread as
// blocks pass, read by the control thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct FileProgress {
  std::string op;    // "file_read", "file_write"
  std::string path;  // the outstation's name of the file
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> size{0};  // as the outstation or the local file says; 0 when unknown
};

// Registers a transfer of outstation `oid` until the returned holder is dropped.
std::shared_ptr<FileProgress> track_file_transfer(int64_t oid, std::string op, std::string path);
// The running transfer of `oid` as a JSON object's text, or nothing.
std::optional<std::string> file_progress_text(int64_t oid);
