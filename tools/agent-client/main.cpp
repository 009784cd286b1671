// dnp3-agent-client: drives a dnp3-agent from a shell. A subcommand becomes a control request; its
// reply is printed as a table on a terminal or as JSON otherwise. Exit statuses: see -h.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "command_line.h"
#include "control_link.h"
#include "reply_view.h"
#include "requests.h"
#include "stale_rows.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_UNREACHABLE = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_ERROR_REPLY = 3;
// The agent waits this long after each point it commands before it answers a write.
constexpr std::chrono::seconds WAIT_PER_COMMAND{2};

}  // namespace

int main(int argc, char** argv) {
  const client::ParsedCommandLine parsed = client::parse_command_line(argc, argv);
  if (!parsed.options) {
    (parsed.exit_status == 0 ? std::cout : std::cerr) << parsed.message;
    return parsed.exit_status;
  }
  const client::Options& options = *parsed.options;
  const client::Requests requests = client::build_requests(options.words);
  if (!requests.error.empty()) {
    std::cerr << client::usage_error_text(requests.error);
    return EXIT_USAGE;
  }
  const bool table = options.form == client::OutputForm::TABLE ||
                     (options.form == client::OutputForm::AUTOMATIC && ::isatty(STDOUT_FILENO));

  client::ControlLink link;
  if (!link.connect(options.host, options.port)) {
    std::cerr << "dnp3-agent-client: " << link.error() << '\n';
    return EXIT_UNREACHABLE;
  }
  const auto timeout = std::chrono::seconds(options.timeout_s) + WAIT_PER_COMMAND * requests.commanded_points;
  int status = EXIT_OK;
  for (const std::string& request : requests.json) {
    auto reply = link.exchange(request, timeout);
    if (!reply) {
      std::cerr << "dnp3-agent-client: " << link.error() << '\n';
      return EXIT_UNREACHABLE;
    }
    if (requests.only_stale) {
      client::StaleRows stale = client::keep_stale_rows(*reply);
      reply = std::move(stale.reply);
      if (stale.any) status = EXIT_ERROR_REPLY;
    }
    const client::ReplyView view = client::view_reply(requests.subcommand, *reply);
    std::cout << (table ? view.text : *reply + "\n") << std::flush;
    if (!view.success) status = EXIT_ERROR_REPLY;
  }
  return status;
}
