// SPDX-License-Identifier: Apache-2.0
// Start-up: the command line, the one Agent, and the exit statuses (0 after "stop" or a stop
// signal, 1 when the control server, the state file or the events file cannot be used, 2 for a malformed command
// line).
#include <malloc.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent.h"
#include "agent/open_files.h"
#include "agent/resolved_path.h"
#include "console/console.h"
#include "monitor/http_address.h"
#include "monitor/monitor_server.h"
#include "server/server.h"
#include "server/stop_signals.h"
#include "version.h"

namespace {

constexpr const char* USAGE =
    "usage: dnp3-agent [-h] [-ip IP] [-p P] [-state FILE] [-log LEVEL] [-concurrent]\n"
    "                  [-http ADDRESS:PORT] [-log-format FORMAT] [-events-memory MIB]\n"
    "                  [-events FILE] [-events-keep DAYS] [-events-max-size MIB]\n";
constexpr const char* HELP =
    "\n"
    "DNP3 master agent: serves the JSON control protocol over TCP.\n"
    "\n"
    "options:\n"
    "  -h, --help  show this help message and exit\n"
    "  --version   show the version and exit\n"
    "  -ip IP      IP Address of the Server\n"
    "  -p P        Port on which the server listens\n"
    "  -state FILE Keep the outstation registry in FILE and restore it at start\n"
    "  -log LEVEL  Console lines: all (default) or quiet\n"
    "  -concurrent Serve the other clients while a request waits\n"
    "  -http ADDRESS:PORT\n"
    "              Serve /metrics, /health, /outstations and a status page over\n"
    "              HTTP (port 0: the system chooses); off without it or with\n"
    "              -http off\n"
    "  -log-format FORMAT\n"
    "              Console lines as text (default) or json: one JSON object per\n"
    "              line with ts, level, oid, endpoint and msg\n"
    "  -events-memory MIB\n"
    "              Memory for the event records of all outstations (default 64);\n"
    "              past it the oldest records of the outstation with the most go\n"
    "  -events FILE\n"
    "              Keep the event records in the SQLite database FILE too (needs\n"
    "              -state): each fragment's CONFIRM goes out once its records are\n"
    "              committed, and seqs and epoch go on across restarts; off (the\n"
    "              default) keeps them in memory only\n"
    "  -events-keep DAYS\n"
    "              Records of FILE older than this go (default 30)\n"
    "  -events-max-size MIB\n"
    "              Past this size of FILE its oldest records go (default 1024)\n";

struct Config {
  std::optional<std::string> ip;
  std::optional<int64_t> port;
  std::optional<std::string> state;
  console::Level log = console::Level::ALL;
  console::Format log_format = console::Format::TEXT;
  bool concurrent = false;
  std::optional<HttpAddress> http;
  size_t events_memory_mib = 64;
  std::optional<std::string> events;
  int64_t events_keep_days = 30;
  int64_t events_max_mib = 1024;
};

// Bounds of -events-keep (days) and -events-max-size (MiB).
constexpr int64_t MAX_EVENTS_KEEP_DAYS = int64_t{100} * 366;
constexpr int64_t MAX_EVENTS_SIZE_MIB = int64_t{1} << 24;
// Test hook: every commit of the events file waits this many milliseconds, as on a slow disk.
constexpr const char* COMMIT_DELAY_HOOK = "DNP3_AGENT_TEST_COMMIT_DELAY_MS";

// Bounds of -events-memory, in MiB: at least one, at most 1 TiB.
constexpr int64_t MAX_EVENTS_MEMORY_MIB = 1 << 20;

[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << USAGE << "dnp3-agent: error: " << message << '\n';
  std::exit(2);
}

std::optional<int64_t> parse_int(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size() || s.size() - i > 18) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

// Missing options yield no value; a later occurrence of an option wins.
Config get_config(int argc, char** argv) {
  Config config;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << USAGE << HELP;
      std::exit(0);
    }
    if (arg == "--version") {
      std::cout << "dnp3-agent " DNP3_AGENT_VERSION "\nLicense: " DNP3_AGENT_LICENSE "\n";
      std::exit(0);
    }
    if (arg == "-concurrent") {
      config.concurrent = true;
      continue;
    }
    if (arg == "-ip" || arg == "-p" || arg == "-state" || arg == "-log" || arg == "-http" || arg == "-log-format" ||
        arg == "-events-memory" || arg == "-events" || arg == "-events-keep" || arg == "-events-max-size") {
      if (i + 1 >= argc) usage_error("argument " + std::string(arg) + ": expected one argument");
      const std::string value = argv[++i];
      if (arg == "-ip") {
        config.ip = value;
      } else if (arg == "-events-memory") {
        const auto mib = parse_int(value);
        if (!mib || *mib < 1 || *mib > MAX_EVENTS_MEMORY_MIB) {
          usage_error("argument -events-memory: invalid value: '" + value + "' (MiB from 1 to " +
                      std::to_string(MAX_EVENTS_MEMORY_MIB) + ")");
        }
        config.events_memory_mib = static_cast<size_t>(*mib);
      } else if (arg == "-events") {
        if (value.empty()) usage_error("argument -events: expected a FILE or off");
        config.events = value == "off" ? std::nullopt : std::optional(value);
      } else if (arg == "-events-keep" || arg == "-events-max-size") {
        const bool keep = arg == "-events-keep";
        const int64_t most = keep ? MAX_EVENTS_KEEP_DAYS : MAX_EVENTS_SIZE_MIB;
        const auto n = parse_int(value);
        if (!n || *n < 1 || *n > most) {
          usage_error("argument " + std::string(arg) + ": invalid value: '" + value + "' (" + (keep ? "days" : "MiB") +
                      " from 1 to " + std::to_string(most) + ")");
        }
        (keep ? config.events_keep_days : config.events_max_mib) = *n;
      } else if (arg == "-state") {
        config.state = value;
      } else if (arg == "-http") {
        config.http = parse_http_address(value);
        if (value == "off") continue;  // a unit's setting can turn it off
        if (!config.http) usage_error("argument -http: invalid ADDRESS:PORT value: '" + value + "'");
      } else if (arg == "-log-format") {
        if (value != "text" && value != "json") {
          usage_error("argument -log-format: invalid choice: '" + value + "' (choose from 'text', 'json')");
        }
        config.log_format = value == "json" ? console::Format::JSON : console::Format::TEXT;
      } else if (arg == "-log") {
        if (value != "all" && value != "quiet") {
          usage_error("argument -log: invalid choice: '" + value + "' (choose from 'all', 'quiet')");
        }
        config.log = value == "all" ? console::Level::ALL : console::Level::QUIET;
      } else if (auto port = parse_int(value)) {
        config.port = port;
      } else {
        usage_error("argument -p: invalid int value: '" + value + "'");
      }
      continue;
    }
    usage_error("unrecognized arguments: " + std::string(arg));
  }
  // Records are kept under oids, which only the state file keeps the same across restarts.
  if (config.events && !config.state) usage_error("argument -events: needs -state FILE");
  // Compared where the names lead: one file as both would be replaced by the state file's rewrite,
  // and a lock shared by the two would read as another agent's.
  if (config.events && same_file(*config.events, *config.state))
    usage_error("argument -events: FILE must not be the -state FILE");
  if (config.events &&
      (same_file(*config.events + ".lock", *config.state + ".lock") ||
       same_file(*config.events, *config.state + ".lock") || same_file(*config.events + ".lock", *config.state)))
    usage_error("argument -events: FILE must not be the -state FILE or its lock");
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that resets its connection, or a closed standard output, must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Keep freed heap instead of handing it back to the kernel after every reply: a large "read"
  // reply otherwise pays its page faults again on every request. Setting the trim threshold turns
  // off glibc's own raising of the mmap threshold, so large replies (an "events" of 10,000 records
  // is 1.7 MB) would each be mapped and unmapped afresh: they come from the heap too.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  const int64_t start_time_s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const Config config = get_config(argc, argv);
  // Each outstation holds a socket: as many open files as the system lets this process have.
  raise_open_file_limit();
  console::set_level(config.log);
  console::set_format(config.log_format);
  // Before the DNP3 worker thread starts, so that it inherits the blocked signals.
  stop_signals::install();
  try {
    AgentOptions options{config.state, config.concurrent, config.events_memory_mib, config.events, {}};
    options.events_writer.keep = std::chrono::hours(24 * config.events_keep_days);
    options.events_writer.max_bytes = static_cast<uint64_t>(config.events_max_mib) << 20;
    if (const char* delay = std::getenv(COMMIT_DELAY_HOOK)) {
      if (const auto ms = parse_int(delay); ms && *ms >= 0)
        options.events_writer.commit_delay = std::chrono::milliseconds(*ms);
    }
    Agent agent(config.ip, config.port, options);
    std::optional<MonitorServer> monitor;
    if (config.http) {
      try {
        MonitorSources sources{agent.registry().feed(), agent.control_metrics()};
        sources.start_time_s = start_time_s;
        monitor.emplace(*config.http, std::move(sources));
      } catch (const std::exception& e) {
        std::cerr << "dnp3-agent: cannot start the http server: " << e.what() << '\n';
        return 1;
      }
    }
    agent.run();
  } catch (const EventDbError& e) {
    console::line(std::string("Error: ") + e.what(), console::Severity::ERROR);
    std::cerr << "dnp3-agent: cannot start: " << e.what() << '\n';
    return 1;
  } catch (const StateFileError& e) {
    console::line(std::string("Error: ") + e.what(), console::Severity::ERROR);
    std::cerr << "dnp3-agent: cannot start: " << e.what() << '\n';
    return 1;
  } catch (const MissingOptions& e) {
    std::cerr << "dnp3-agent: cannot start the control server: " << e.what() << '\n' << USAGE;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "dnp3-agent: cannot start the control server: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
