// SPDX-License-Identifier: Apache-2.0
#include "help_text.h"

#include "command_line.h"
#include "command_table.h"
#include "text_wrap.h"

namespace client {
namespace {

constexpr size_t WIDTH = 100;
constexpr size_t OPTION_COLUMN = 24;
constexpr size_t SUBCOMMAND_COLUMN = 32;

// "  LEFT      TEXT", TEXT wrapped under itself; LEFT too wide puts TEXT on the next line.
std::string entry(const std::string& left, std::string_view text, size_t column) {
  std::string out = "  " + left;
  if (text.empty()) return out + "\n";
  if (out.size() + 2 > column) out += "\n" + std::string(column, ' ');
  else out += std::string(column - out.size(), ' ');
  return out + wrap_text(text, column, WIDTH).substr(column);
}

}  // namespace

std::string usage_line() {
  std::string line = "usage: dnp3-agent-client";
  for (const ClientOption& o : client_options())
    if (!o.value.empty()) line += " [--" + std::string(o.name) + " " + std::string(o.value) + "]";
  return line + " [--json|--table] SUBCOMMAND ...\n";
}

std::string help_text() {
  std::string out =
      usage_line() + "\nSends requests to a dnp3-agent over its control protocol and prints the replies.\n";
  out += "\noptions (one dash or two):\n";
  for (const ClientOption& o : client_options()) {
    std::string left = "--" + std::string(o.name);
    if (!o.alias.empty()) left = "-" + std::string(o.alias) + ", " + left;
    if (!o.value.empty()) left += " " + std::string(o.value);
    out += entry(left, o.help, OPTION_COLUMN);
  }
  out += "\nsubcommands (each has a man page: man dnp3-agent-client-NAME):\n";
  for (const SubcommandRow& row : command_table()) {
    std::string left(row.name);
    if (!row.synopsis.empty()) left += " " + std::string(row.synopsis);
    out += entry(left, row.summary, SUBCOMMAND_COLUMN);
    for (const SubcommandOption& o : row.options) {
      std::string text(o.name);
      if (!o.value.empty()) text += " " + std::string(o.value);
      out += wrap_text(text + ": " + std::string(o.help), SUBCOMMAND_COLUMN, WIDTH);
    }
  }
  out +=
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
      "  dnp3-agent-client write 1 bo 3=close:select ao 2=12.5:float\n"
      "  dnp3-agent-client --ip 10.0.0.2 --port 10001 events 1 --follow\n";
  return out;
}

}  // namespace client
