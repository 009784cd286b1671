// SPDX-License-Identifier: Apache-2.0
#pragma once
// The agent's folder for transferred files (-files-dir): held open for the agent's life, so that
// every local file of file_read and file_write is opened below it (files/beneath.h).
#include <memory>
#include <string>

class FilesDir {
 public:
  // Throws std::runtime_error when `folder` cannot be opened as a folder.
  explicit FilesDir(const std::string& folder);
  ~FilesDir();
  FilesDir(const FilesDir&) = delete;
  FilesDir& operator=(const FilesDir&) = delete;
  int root() const { return root_; }

 private:
  int root_;
};
