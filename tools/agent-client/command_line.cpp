// SPDX-License-Identifier: Apache-2.0
#include "command_line.h"

#include <getopt.h>

#include <charconv>

#include "command_table.h"
#include "help_text.h"
#include "version.h"

namespace client {
namespace {

// Parses the words before the subcommand into Options, or into a message and an exit status that
// end the run. The option table is turned into getopt's own format, getopt_long_only walks argv
// with it, and the values of the port and timeout options are range-checked as they come. The
// first error, help or version request returns at once; what is left after the options becomes the
// subcommand's words. getopt keeps its position in globals and the name strings are static, so
// parses must not overlap.
constexpr int MAX_TIMEOUT_SECONDS = 24 * 60 * 60;

// The whole text must be the number: "80x" stops before the end, and "", "+5" and " 5" do not
// start with a digit or minus, so they give nullopt, as does a value too large for int.
std::optional<int> parse_int(const std::string& text, int min, int max) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
  return value;
}

ParsedCommandLine usage_error(const std::string& why) { return {std::nullopt, usage_error_text(why), 2}; }

// getopt's table from ours: every name and alias a long option, which getopt_long_only takes with
// one dash or two.
std::vector<option> getopt_table() {
  // The strings are stored in full before a pointer is taken, since a growing vector moves them
  // and a short string's characters move with it. The next call invalidates the earlier table.
  static std::vector<std::string> names;  // getopt keeps pointers to them
  names.clear();
  for (const ClientOption& o : client_options()) {
    names.emplace_back(o.name);
    if (!o.alias.empty()) names.emplace_back(o.alias);
  }
  std::vector<option> table;
  size_t i = 0;
  // Must visit names in the order and under the alias condition of the loop above, or names[i++]
  // pairs a name with another option's id.
  for (const ClientOption& o : client_options()) {
    const int has_arg = o.value.empty() ? no_argument : required_argument;
    // With a null flag pointer getopt returns the last field, so the loop in parse_command_line
    // gets the OptionId itself.
    table.push_back({names[i++].c_str(), has_arg, nullptr, static_cast<int>(o.id)});
    if (!o.alias.empty()) table.push_back({names[i++].c_str(), has_arg, nullptr, static_cast<int>(o.id)});
  }
  // getopt finds the end of the table by this zeroed entry.
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

}  // namespace

std::span<const ClientOption> client_options() {
  static const ClientOption options[] = {
      {"ip", "", "ADDR", "the agent's address (default 127.0.0.1)", OptionId::ADDRESS},
      {"port", "p", "PORT", "the agent's control port (default 10000)", OptionId::PORT},
      {"timeout", "t", "SECONDS",
       "wait this long for each reply (default 60; a write adds the outstation's command wait per point)",
       OptionId::TIMEOUT},
      {"json", "", "", "print each reply's JSON on a line of its own (default when the output is not a terminal)",
       OptionId::JSON},
      {"table", "", "", "print readable tables (default on a terminal)", OptionId::TABLE},
      {"help", "h", "", "show this help and exit", OptionId::HELP},
      {"version", "", "", "show the version and exit", OptionId::VERSION},
  };
  return options;
}

std::string usage_error_text(const std::string& why) {
  return usage_line() + "dnp3-agent-client: error: " + why + "\n(dnp3-agent-client -h lists the subcommands)\n";
}

std::string usage_text() { return help_text(); }

ParsedCommandLine parse_command_line(int argc, char** argv) {
  Options options;
  const std::vector<option> table = getopt_table();
  optind = 0;  // also resets getopt's state between calls
  // Keeps getopt from printing its own message; errors go back through usage_error instead.
  opterr = 0;
  // "+": stop at the subcommand, so that its words (such as a negative value) are left alone;
  // ":": a missing option argument is told apart from an unknown option.
  for (;;) {
    const int id = getopt_long_only(argc, argv, "+:", table.data(), nullptr);
    if (id == -1) break;
    const std::string last = argv[optind - 1];
    // The option as written: the word before its value, unless the value came glued (--port=1).
    const bool separate_value = optarg != nullptr && optind >= 2 && last == optarg;
    // "-port 99999" gives "-port" from the word before the value; "--port=99999" is one word and
    // is cut at the equals sign to "--port".
    const std::string given = separate_value ? argv[optind - 2] : last.substr(0, last.find('='));
    // getopt's '?' and ':' are also cast here and reach default, so an OptionId must not take
    // either character's code.
    switch (static_cast<OptionId>(id)) {
      case OptionId::ADDRESS: options.host = optarg; break;
      case OptionId::PORT:
        if (!parse_int(optarg, 1, 65535))
          return usage_error("option " + given + ": not a port from 1 to 65535: '" + std::string(optarg) + "'");
        // Checked as a number but kept as the text given, since Options holds the port as a
        // string.
        options.port = optarg;
        break;
      case OptionId::TIMEOUT: {
        const auto seconds = parse_int(optarg, 1, MAX_TIMEOUT_SECONDS);
        if (!seconds)
          return usage_error("option " + given + ": not a whole number of seconds from 1 to 86400: '" +
                             std::string(optarg) + "'");
        options.timeout_s = *seconds;
        break;
      }
      // A later -table replaces this, and the reverse; with neither, form stays AUTOMATIC.
      case OptionId::JSON: options.form = OutputForm::JSON; break;
      case OptionId::TABLE: options.form = OutputForm::TABLE; break;
      case OptionId::HELP: return {std::nullopt, usage_text(), 0};
      case OptionId::VERSION:
        return {std::nullopt,
                std::string("dnp3-agent-client ") + DNP3_AGENT_VERSION + "\nLicense: " + DNP3_AGENT_LICENSE + "\n", 0};
      default:
        if (id == ':') return usage_error("option " + given + " needs an argument");
        return usage_error("unknown option " + given);
    }
  }
  // optind is now the first word that is not an option, or argc when there is none.
  options.words.assign(argv + optind, argv + argc);
  if (options.words.empty()) return usage_error("no subcommand given");
  return {std::move(options), "", 0};
}

}  // namespace client
