// SPDX-License-Identifier: Apache-2.0
#include "command_line.h"

#include <getopt.h>

#include <charconv>

#include "version.h"

namespace client {
namespace {

constexpr int MAX_TIMEOUT_SECONDS = 24 * 60 * 60;

enum OptionId { ADDRESS = 1, PORT, TIMEOUT, JSON, TABLE, HELP, VERSION };

// getopt_long_only takes "-ip" as the long option "ip", the agent's own option style.
constexpr option OPTIONS[] = {{"ip", required_argument, nullptr, ADDRESS},
                              {"p", required_argument, nullptr, PORT},
                              {"t", required_argument, nullptr, TIMEOUT},
                              {"json", no_argument, nullptr, JSON},
                              {"table", no_argument, nullptr, TABLE},
                              {"h", no_argument, nullptr, HELP},
                              {"help", no_argument, nullptr, HELP},
                              {"version", no_argument, nullptr, VERSION},
                              {nullptr, 0, nullptr, 0}};

std::optional<int> parse_int(const std::string& text, int min, int max) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
  return value;
}

ParsedCommandLine usage_error(const std::string& why) { return {std::nullopt, usage_error_text(why), 2}; }

}  // namespace

std::string usage_error_text(const std::string& why) {
  return "usage: dnp3-agent-client [-ip ADDR] [-p PORT] [-t SECONDS] [--json|--table] SUBCOMMAND ...\n"
         "dnp3-agent-client: error: " +
         why + "\n(dnp3-agent-client -h lists the subcommands)\n";
}

std::string usage_text() {
  return "usage: dnp3-agent-client [-ip ADDR] [-p PORT] [-t SECONDS] [--json|--table] SUBCOMMAND ...\n"
         "\n"
         "Sends requests to a dnp3-agent over its control protocol and prints the replies.\n"
         "\n"
         "options:\n"
         "  -ip ADDR      the agent's address (default 127.0.0.1)\n"
         "  -p PORT       the agent's control port (default 10000)\n"
         "  -t SECONDS    wait this long for each reply (default 60; a write adds the outstation's\n"
         "                command wait per point)\n"
         "  --json        print each reply's JSON on a line of its own (default when the output is\n"
         "                not a terminal)\n"
         "  --table       print readable tables (default on a terminal)\n"
         "  -h, --help    show this help and exit\n"
         "  --version     show the version and exit\n"
         "\n"
         "subcommands:\n"
         "  status                        list the outstations added\n"
         "  health [OID] [--stale]        link state, data ages and counters of every outstation, or one;\n"
         "                                --stale: only stale rows, exit status 3 when there are any\n"
         "  add HOST PORT OUTSTATION MASTER [--config K=V,...] [--channel K=V,...]\n"
         "                                add an outstation: its address, TCP port, DNP3 address, and\n"
         "                                the agent's DNP3 address on that link; --config: its settings;\n"
         "                                --channel: type=tcp,shared=true (one connection for all at\n"
         "                                HOST PORT), type=serial,device=/dev/ttyS0,baud=9600 with\n"
         "                                OUTSTATION MASTER only, or type=tls,ca_file=F,cert_file=F,\n"
         "                                key_file=F (paths, or the service's credential names)\n"
         "  configure OID K=V,...         change an outstation's settings (class1_period_s=5,name=x)\n"
         "  describe OID                  an outstation's addresses, every setting and its last error\n"
         "  delete OID                    stop polling an outstation and forget it\n"
         "  scan OID slow|fast|all        poll now: all classes, class 1, or binary input events\n"
         "  read OID [--extended] KIND INDEXES [KIND INDEXES ...]\n"
         "                                latest values; KIND is bi, ai, bo, ao, c or fc, INDEXES like\n"
         "                                0-9 or 3,5,7; --extended adds each value's time and the kind\n"
         "                                dbi (double-bit inputs)\n"
         "  write OID bo INDEX=on|off ... ao INDEX=VALUE ...\n"
         "                                command outputs (each commanded point takes the outstation's\n"
         "                                command wait, 2 s unless configured); bo also\n"
         "                                takes trip, close, pulse, pulse_off, latch_on, latch_off\n"
         "                                with :FIELDS: a mode (direct, select, direct_no_ack), xCOUNT,\n"
         "                                on and off times in ms (3=pulse:500, 3=trip:select); ao\n"
         "                                takes VALUE:TYPE[:MODE], TYPE int16, int32, float or double\n"
         "  timesync OID [lan|non_lan|write]\n"
         "                                set the outstation's clock (default: the agent's choice)\n"
         "  freeze OID [clear] [noack]    freeze all counters (and clear them); noack: no answer asked\n"
         "  restart OID cold|warm         restart the outstation; the reply gives its delay\n"
         "  events OID [--after SEQ] [--follow]\n"
         "                                an outstation's event records after SEQ (default 0), oldest\n"
         "                                first; --follow: then each new one as it arrives, until\n"
         "                                interrupted\n"
         "  stop                          end the agent\n"
         "  raw JSON ...                  send each JSON request as it is and print the replies as\n"
         "                                JSON; arguments starting with '{' are taken the same way\n"
         "\n"
         "exit status:\n"
         "  0  every reply is a success\n"
         "  1  the agent cannot be reached, or a reply did not come in time\n"
         "  2  usage error\n"
         "  3  a reply is an error, or a point of a write was not commanded successfully\n"
         "\n"
         "examples:\n"
         "  dnp3-agent-client add 127.0.0.1 20000 10 1\n"
         "  dnp3-agent-client add 127.0.0.1 4001 11 1 --channel type=tcp,shared=true\n"
         "  dnp3-agent-client add 12 1 --channel type=serial,device=/dev/ttyUSB0,baud=19200\n"
         "  dnp3-agent-client add 10.0.0.7 20000 10 1 --channel "
         "type=tls,ca_file=ca.pem,cert_file=master.pem,key_file=master.key\n"
         "  dnp3-agent-client read 1 ai 0-9 bi 3,5,7\n"
         "  dnp3-agent-client write 1 bo 3=on ao 1=250\n"
         "  dnp3-agent-client write 1 bo 3=close:select ao 2=12.5:float\n";
}

ParsedCommandLine parse_command_line(int argc, char** argv) {
  Options options;
  optind = 0;  // also resets getopt's state between calls
  opterr = 0;
  // "+": stop at the subcommand, so that its words (such as a negative value) are left alone;
  // ":": a missing option argument is told apart from an unknown option.
  for (;;) {
    const int id = getopt_long_only(argc, argv, "+:", OPTIONS, nullptr);
    if (id == -1) break;
    const std::string given = argv[optind - 1];
    switch (id) {
      case ADDRESS: options.host = optarg; break;
      case PORT:
        if (!parse_int(optarg, 1, 65535))
          return usage_error("option -p: not a port from 1 to 65535: '" + std::string(optarg) + "'");
        options.port = optarg;
        break;
      case TIMEOUT: {
        const auto seconds = parse_int(optarg, 1, MAX_TIMEOUT_SECONDS);
        if (!seconds)
          return usage_error("option -t: not a whole number of seconds from 1 to 86400: '" + std::string(optarg) + "'");
        options.timeout_s = *seconds;
        break;
      }
      case JSON: options.form = OutputForm::JSON; break;
      case TABLE: options.form = OutputForm::TABLE; break;
      case HELP: return {std::nullopt, usage_text(), 0};
      case VERSION:
        return {std::nullopt,
                std::string("dnp3-agent-client ") + DNP3_AGENT_VERSION + "\nLicense: " + DNP3_AGENT_LICENSE + "\n", 0};
      case ':': return usage_error("option " + given + " needs an argument");
      default: return usage_error("unknown option " + given);
    }
  }
  options.words.assign(argv + optind, argv + argc);
  if (options.words.empty()) return usage_error("no subcommand given");
  return {std::move(options), "", 0};
}

}  // namespace client
