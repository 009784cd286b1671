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
#include <vector>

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
  std::vector<std::string> listen;
  int64_t listen_timeout_s = 30;
  std::optional<std::string> files_dir;
};

// Bounds of -events-keep (days) and -events-max-size (MiB).
constexpr int64_t MAX_EVENTS_KEEP_DAYS = int64_t{100} * 366;
constexpr int64_t MAX_EVENTS_SIZE_MIB = int64_t{1} << 24;
// Test hook: every commit of the events file waits this many milliseconds, as on a slow disk.
constexpr const char* COMMIT_DELAY_HOOK = "DNP3_AGENT_TEST_COMMIT_DELAY_MS";

// Most -listen options, and the longest -listen-timeout in seconds.
constexpr size_t MAX_LISTENERS = 64;
constexpr int64_t MAX_LISTEN_TIMEOUT_S = 3600;

// Bounds of -events-memory, in MiB: at least one, at most 1 TiB.
constexpr int64_t MAX_EVENTS_MEMORY_MIB = 1 << 20;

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

std::string usage_text();

[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << usage_text() << "dnp3-agent: error: " << message << '\n';
  std::exit(2);
}

// One row per option: taken as -NAME and as --NAME (--NAME=VALUE too); never bundled. `apply`
// stores the value, or ends the start with a usage error.
struct AgentOption {
  std::string_view name;
  std::string_view value;  // what it takes, as help shows it; empty for a flag
  std::string_view help;
  void (*apply)(Config& config, const std::string& value);
  std::string_view alias = "";  // a long name besides NAME ("port" for "p")
};

const AgentOption OPTIONS[] = {
    {"ip", "IP", "IP Address of the Server", [](Config& c, const std::string& v) { c.ip = v; }},
    {"p", "P", "Port on which the server listens",
     [](Config& c, const std::string& v) {
       c.port = parse_int(v);
       if (!c.port) usage_error("argument -p: invalid int value: '" + v + "'");
     },
     "port"},
    {"state", "FILE", "Keep the outstation registry in FILE and restore it at start",
     [](Config& c, const std::string& v) { c.state = v; }},
    {"log", "LEVEL", "Console lines: all (default) or quiet",
     [](Config& c, const std::string& v) {
       if (v != "all" && v != "quiet")
         usage_error("argument -log: invalid choice: '" + v + "' (choose from 'all', 'quiet')");
       c.log = v == "all" ? console::Level::ALL : console::Level::QUIET;
     }},
    {"concurrent", "", "Serve the other clients while a request waits",
     [](Config& c, const std::string&) { c.concurrent = true; }},
    {"http", "ADDRESS:PORT",
     "Serve /metrics, /health, /outstations and a status page over HTTP (port 0: the system chooses); off "
     "without it or with -http off",
     [](Config& c, const std::string& v) {
       c.http = parse_http_address(v);
       if (v == "off") return;  // a unit's setting can turn it off
       if (!c.http) usage_error("argument -http: invalid ADDRESS:PORT value: '" + v + "'");
     }},
    {"log-format", "FORMAT",
     "Console lines as text (default) or json: one JSON object per line with ts, level, oid, endpoint and msg",
     [](Config& c, const std::string& v) {
       if (v != "text" && v != "json")
         usage_error("argument -log-format: invalid choice: '" + v + "' (choose from 'text', 'json')");
       c.log_format = v == "json" ? console::Format::JSON : console::Format::TEXT;
     }},
    {"events-memory", "MIB",
     "Memory for the event records of all outstations (default 64); past it the oldest records of the "
     "outstation with the most go",
     [](Config& c, const std::string& v) {
       const auto mib = parse_int(v);
       if (!mib || *mib < 1 || *mib > MAX_EVENTS_MEMORY_MIB) {
         usage_error("argument -events-memory: invalid value: '" + v + "' (MiB from 1 to " +
                     std::to_string(MAX_EVENTS_MEMORY_MIB) + ")");
       }
       c.events_memory_mib = static_cast<size_t>(*mib);
     }},
    {"events", "FILE",
     "Keep the event records in the SQLite database FILE too (needs -state): each fragment's CONFIRM goes "
     "out once its records are committed, and seqs and epoch go on across restarts; off (the default) keeps "
     "them in memory only",
     [](Config& c, const std::string& v) {
       if (v.empty()) usage_error("argument -events: expected a FILE or off");
       c.events = v == "off" ? std::nullopt : std::optional(v);
     }},
    {"files-dir", "DIR",
     "The folder of the local files of file_read (\"to\") and file_write (\"from\"): every one is opened below "
     "it (no \"..\", no absolute path, no symbolic link)",
     [](Config& c, const std::string& v) {
       if (v.empty()) usage_error("argument -files-dir: expected a DIR");
       c.files_dir = v;
     }},
    {"events-keep", "DAYS", "Records of FILE older than this go (default 30)",
     [](Config& c, const std::string& v) {
       const auto n = parse_int(v);
       if (!n || *n < 1 || *n > MAX_EVENTS_KEEP_DAYS) {
         usage_error("argument -events-keep: invalid value: '" + v + "' (days from 1 to " +
                     std::to_string(MAX_EVENTS_KEEP_DAYS) + ")");
       }
       c.events_keep_days = *n;
     }},
    {"events-max-size", "MIB", "Past this size of FILE its oldest records go (default 1024)",
     [](Config& c, const std::string& v) {
       const auto n = parse_int(v);
       if (!n || *n < 1 || *n > MAX_EVENTS_SIZE_MIB) {
         usage_error("argument -events-max-size: invalid value: '" + v + "' (MiB from 1 to " +
                     std::to_string(MAX_EVENTS_SIZE_MIB) + ")");
       }
       c.events_max_mib = *n;
     }},
    {"listen", "ADDR:PORT",
     "Listen for outstations that dial in (repeatable); an outstation added with a \"dialin\" channel "
     "names one of these",
     [](Config& c, const std::string& v) {
       if (c.listen.size() >= MAX_LISTENERS) usage_error("argument -listen: at most 64 listeners");
       c.listen.push_back(v);
     }},
    {"listen-timeout", "S", "A dial-in connection not matched to an outstation within S seconds is closed (default 30)",
     [](Config& c, const std::string& v) {
       const auto n = parse_int(v);
       if (!n || *n < 1 || *n > MAX_LISTEN_TIMEOUT_S) {
         usage_error("argument -listen-timeout: invalid value: '" + v + "' (seconds from 1 to " +
                     std::to_string(MAX_LISTEN_TIMEOUT_S) + ")");
       }
       c.listen_timeout_s = *n;
     }},
};

// `text` in lines of at most `width` columns, each after the first indented by `indent`.
std::string wrapped(std::string_view text, size_t first_column, size_t indent, size_t width) {
  std::string out;
  size_t column = first_column;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    if (column > indent && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > first_column || (column > indent && !out.empty())) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return out;
}

std::string usage_text() {
  std::string items = "[-h]";
  for (const AgentOption& o : OPTIONS)
    items += " [-" + std::string(o.name) + (o.value.empty() ? "" : " " + std::string(o.value)) + "]";
  constexpr std::string_view LEAD = "usage: dnp3-agent ";
  return std::string(LEAD) + wrapped(items, LEAD.size(), LEAD.size(), 82) + "\n";
}

std::string help_text() {
  constexpr size_t HELP_COLUMN = 14;
  std::string out = usage_text() +
                    "\nDNP3 master agent: serves the JSON control protocol over TCP.\n\n"
                    "options (each also with two dashes, --ip, --port for -p, --state FILE or --state=FILE):\n"
                    "  -h, --help    show this help message and exit\n"
                    "  --version     show the version and exit\n";
  for (const AgentOption& o : OPTIONS) {
    std::string left = "  -" + std::string(o.name) + (o.value.empty() ? "" : " " + std::string(o.value));
    if (left.size() + 1 > HELP_COLUMN) left += "\n" + std::string(HELP_COLUMN, ' ');
    else left += std::string(HELP_COLUMN - left.size(), ' ');
    out += left + wrapped(o.help, HELP_COLUMN, HELP_COLUMN, 80) + "\n";
  }
  return out;
}

// The row `arg` names, and the value glued to it (--port=10000); nullptr when none does.
const AgentOption* find_option(std::string_view arg, std::optional<std::string>& glued) {
  const bool two_dashes = arg.starts_with("--");
  if (!arg.starts_with("-") || arg.size() < 2) return nullptr;
  std::string_view name = arg.substr(two_dashes ? 2 : 1);
  if (two_dashes) {
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      glued = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
  }
  for (const AgentOption& o : OPTIONS)
    if (o.name == name || (!o.alias.empty() && o.alias == name)) return &o;
  return nullptr;
}

// Missing options yield no value; a later occurrence of an option wins.
Config get_config(int argc, char** argv) {
  Config config;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << help_text();
      std::exit(0);
    }
    if (arg == "--version") {
      std::cout << "dnp3-agent " DNP3_AGENT_VERSION "\nLicense: " DNP3_AGENT_LICENSE "\n";
      std::exit(0);
    }
    std::optional<std::string> glued;
    const AgentOption* option = find_option(arg, glued);
    if (option == nullptr) usage_error("unrecognized arguments: " + std::string(arg));
    if (option->value.empty()) {
      if (glued) usage_error("argument -" + std::string(option->name) + ": ignored explicit argument '" + *glued + "'");
      option->apply(config, "");
      continue;
    }
    if (!glued && i + 1 >= argc) usage_error("argument -" + std::string(option->name) + ": expected one argument");
    option->apply(config, glued ? *glued : std::string(argv[++i]));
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
    options.listen = config.listen;
    options.listen_timeout = std::chrono::seconds(config.listen_timeout_s);
    options.files_dir = config.files_dir;
    if (const char* delay = std::getenv(COMMIT_DELAY_HOOK)) {
      if (const auto ms = parse_int(delay); ms && *ms >= 0)
        options.events_writer.commit_delay = std::chrono::milliseconds(*ms);
    }
    Agent agent(config.ip, config.port, options);
    std::optional<MonitorServer> monitor;
    if (config.http) {
      try {
        MonitorSources sources{agent.outstations().feed(), agent.control_metrics()};
        sources.start_time_s = start_time_s;
        if (!agent.dialin()->empty()) sources.dialin = agent.dialin();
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
  } catch (const ListenError& e) {
    console::line(std::string("Error: ") + e.what(), console::Severity::ERROR);
    std::cerr << "dnp3-agent: cannot start: " << e.what() << '\n';
    return 1;
  } catch (const MissingOptions& e) {
    std::cerr << "dnp3-agent: cannot start the control server: " << e.what() << '\n' << usage_text();
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "dnp3-agent: cannot start the control server: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
