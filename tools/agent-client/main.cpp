// SPDX-License-Identifier: Apache-2.0
// dnp3-agent-client: drives a dnp3-agent from a shell. A subcommand becomes a control request; its
// reply is printed as a table on a terminal or as JSON otherwise. Exit statuses: see -h.
#include <rapidjson/document.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "command_line.h"
#include "control_link.h"
#include "event_follow.h"
#include "file_transfer.h"
#include "outstation_names.h"
#include "reply_view.h"
#include "requests.h"
#include "stale_rows.h"

namespace {

// Carries one command from argv to an exit status over a single connection. Options and subcommand
// words are checked before connecting, so a usage error shows up without an agent. An events
// command goes to run_events as a whole; other requests are sent one by one, each after the
// previous reply. A failed exchange ends the run at once, while an error reply is still printed
// and the remaining requests still go out.
constexpr int EXIT_OK = 0;
constexpr int EXIT_UNREACHABLE = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_ERROR_REPLY = 3;
// The agent waits the outstation's command wait after each point it commands before it answers a
// write; this one when "describe" does not tell.
constexpr std::chrono::milliseconds DEFAULT_COMMAND_WAIT{2000};

// The outstation's command wait, as "describe" gives it.
std::chrono::milliseconds command_wait(client::ControlLink& link, int64_t oid, std::chrono::milliseconds timeout) {
  // Any trouble here, even a timeout, falls back to the default instead of ending the run; the
  // value serves only to lengthen a timeout.
  const auto reply = link.exchange(R"({"op": "describe", "oid": )" + std::to_string(oid) + "}", timeout);
  if (!reply) return DEFAULT_COMMAND_WAIT;
  rapidjson::Document d;
  d.Parse(reply->c_str());
  if (d.HasParseError() || !d.IsObject()) return DEFAULT_COMMAND_WAIT;
  // Each level is checked for presence and type before going deeper, because FindMember may be
  // called on objects only.
  const auto params = d.FindMember("params");
  if (params == d.MemberEnd() || !params->value.IsObject()) return DEFAULT_COMMAND_WAIT;
  const auto config = params->value.FindMember("config");
  if (config == params->value.MemberEnd() || !config->value.IsObject()) return DEFAULT_COMMAND_WAIT;
  const auto wait = config->value.FindMember("command_wait_ms");
  if (wait == config->value.MemberEnd() || !wait->value.IsInt64()) return DEFAULT_COMMAND_WAIT;
  return std::chrono::milliseconds(wait->value.GetInt64());
}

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
  std::chrono::milliseconds timeout = std::chrono::seconds(options.timeout_s);
  if (requests.subcommand == client::Subcommand::EVENTS) {
    return client::run_events(link, {options.host, options.port},
                              {requests.oid, requests.events_after, requests.follow}, table, timeout, std::cout);
  }
  if (requests.subcommand == client::Subcommand::FILES && requests.file.transfer) {
    const auto reply =
        client::run_file_transfer(link, {options.host, options.port}, requests, ::isatty(STDERR_FILENO) != 0, timeout);
    if (!reply) {
      std::cerr << "dnp3-agent-client: " << link.error() << '\n';
      return EXIT_UNREACHABLE;
    }
    const client::ReplyView view = client::view_reply(requests.subcommand, *reply, {});
    std::cout << (table ? view.text : *reply + "\n") << std::flush;
    return view.success ? EXIT_OK : EXIT_ERROR_REPLY;
  }
  if (requests.commanded_points > 0) {
    const auto per_point = command_wait(link, requests.oid, timeout);
    timeout += per_point * static_cast<int64_t>(requests.commanded_points);
  }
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
    // Tables of outstations name them; the JSON stays as the agent wrote it.
    const bool named = table && (requests.subcommand == client::Subcommand::STATUS ||
                                 requests.subcommand == client::Subcommand::HEALTH);
    const client::OutstationNames names =
        named ? client::outstation_names(link, *reply, timeout) : client::OutstationNames{};
    const client::ReplyView view = client::view_reply(requests.subcommand, *reply, names);
    std::cout << (table ? view.text : *reply + "\n") << std::flush;
    if (!view.success) status = EXIT_ERROR_REPLY;
  }
  return status;
}
