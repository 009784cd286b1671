// SPDX-License-Identifier: Apache-2.0
#pragma once
// The client's command line: options before the subcommand, then the subcommand and its words.
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

enum class OptionId { ADDRESS = 1, PORT, TIMEOUT, JSON, TABLE, HELP, VERSION };

// An option before the subcommand. Each is taken with one dash or two (-ip, --ip); options are
// never bundled.
struct ClientOption {
  std::string_view name;   // "ip"
  std::string_view alias;  // another name for it ("h" for "help"); may be empty
  std::string_view value;  // what it takes ("ADDR"); empty for a flag
  std::string_view help;
  OptionId id;
};

std::span<const ClientOption> client_options();

ParsedCommandLine parse_command_line(int argc, char** argv);
std::string usage_text();
// The usage line and `why`, for standard error.
std::string usage_error_text(const std::string& why);

}  // namespace client
