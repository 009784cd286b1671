// SPDX-License-Identifier: Apache-2.0
#pragma once
// The client's command line: options before the subcommand, then the subcommand and its words.
#include <optional>
#include <string>
#include <vector>

namespace client {

enum class OutputForm { AUTOMATIC, JSON, TABLE };

struct Options {
  std::string host = "127.0.0.1";
  std::string port = "10000";
  int timeout_s = 60;
  OutputForm form = OutputForm::AUTOMATIC;
  std::vector<std::string> words;  // the subcommand and its arguments, or raw JSON requests
};

// Either options to run with, or text to print and the exit status to leave with (0 for -h and
// --version on standard output, 2 for a usage error on standard error).
struct ParsedCommandLine {
  std::optional<Options> options;
  std::string message;
  int exit_status = 0;
};

ParsedCommandLine parse_command_line(int argc, char** argv);
std::string usage_text();
// The usage line and `why`, for standard error.
std::string usage_error_text(const std::string& why);

}  // namespace client
