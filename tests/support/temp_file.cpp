// SPDX-License-Identifier: Apache-2.0
#include "temp_file.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace test_support {

// Creates uniquely named files and folders under the temporary folder and removes them in the
// destructors. Both constructors hand a name pattern to the C library, which creates the entry and
// fills in the name that path_ then keeps.
TempFile::TempFile(std::string_view stem, std::string_view suffix) {
  const std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(stem) + "_XXXXXX" + std::string(suffix))).string();
  // mkstemps() writes the chosen name over the X's, so it needs a mutable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The suffix length tells mkstemps() where the X's end: with ".db" it skips the last 3
  // characters.
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw std::runtime_error("cannot create a temporary file like " + pattern);
  ::close(fd);
  path_ = name.data();
}

TempFile::~TempFile() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

TempDir::TempDir(std::string_view stem) {
  const std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder like " + pattern);
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool TempFile::write(std::string_view text) const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing first matters: a short text may still sit in the stream's buffer, where a failed
  // write wouldn't show yet.
  return static_cast<bool>(out.flush());
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_support
