// SPDX-License-Identifier: Apache-2.0
#include "agent/resolved_path.h"

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

std::string resolved_path(const std::string& name) {
  std::error_code ec;
  fs::path path = fs::absolute(name, ec);
  if (ec) return name;
  constexpr int MAX_LINKS = 40;
  for (int links = 0; links <= MAX_LINKS; ++links) {
    const fs::path folder = fs::weakly_canonical(path.parent_path(), ec);
    if (!ec) path = folder / path.filename();
    if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.lexically_normal().string();
}

bool same_file(const std::string& a, const std::string& b) {
  if (resolved_path(a) == resolved_path(b)) return true;
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
