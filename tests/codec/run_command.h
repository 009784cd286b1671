// SPDX-License-Identifier: Apache-2.0
#pragma once
// The standard output (and error, when the command redirects it) of a shell command.
#include <cstdio>
#include <string>

namespace codec_test {

inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

}  // namespace codec_test
