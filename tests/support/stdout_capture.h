// SPDX-License-Identifier: Apache-2.0
#pragma once
// Captures what the process writes to standard output (the console writer writes to fd 1).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

class StdoutCapture {
 public:
  StdoutCapture() : file_(std::tmpfile()), saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~StdoutCapture() {
    restore();
    std::fclose(file_);
  }

  // Lines written so far (stops capturing).
  std::vector<std::string> lines() {
    restore();
    std::string text;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // The messages of the "agent" logger's lines (what follows "\tagent\tDEBUG\t"), in order.
  std::vector<std::string> debug_messages() {
    std::vector<std::string> out;
    const std::string marker = "\tagent\tDEBUG\t";
    for (const auto& line : lines()) {
      const auto at = line.find(marker);
      if (at != std::string::npos) out.push_back(line.substr(at + marker.size()));
    }
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::FILE* file_;
  int saved_;
};
