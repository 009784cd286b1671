// SPDX-License-Identifier: Apache-2.0
#include "agent/files_dir.h"

#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "files/beneath.h"

// Opens the folder once and holds its descriptor until destruction; a negative result is a negated
// errno, thrown as text.
FilesDir::FilesDir(const std::string& folder) : root_(files::open_root(folder)) {
  if (root_ < 0) throw std::runtime_error("-files-dir " + folder + ": " + std::strerror(-root_));
}

FilesDir::~FilesDir() { ::close(root_); }
