// SPDX-License-Identifier: Apache-2.0
#include "man_pages.h"

#include <cctype>

namespace client {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A summary as a sentence: capital first, full stop last.
std::string sentence(std::string_view summary) {
  std::string out(summary);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (!out.empty() && out.back() != '.') out += '.';
  return out;
}

std::string synopsis_line(const SubcommandRow& row) {
  std::string out = ".B " + std::string(row.name) + "\n";
  if (!row.synopsis.empty()) out += roff_text(row.synopsis) + "\n";
  return out;
}

}  // namespace

std::string roff_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  // A line that starts with a dot or an apostrophe would be read as a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string subcommand_page(const SubcommandRow& row, const std::string& version) {
  const std::string page = "dnp3-agent-client-" + std::string(row.name);
  std::string out = ".TH " + upper(page) + " 1 \"\" \"dnp3-agent " + version + "\" \"User Commands\"\n";
  out += ".SH NAME\n" + page + " \\- " + roff_text(row.summary) + "\n";
  out += ".SH SYNOPSIS\n.B dnp3-agent-client\n.RI [ OPTIONS ]\n" + synopsis_line(row);
  out += ".SH DESCRIPTION\n" + roff_text(sentence(row.summary)) + "\n";
  if (!row.details.empty()) out += ".PP\n" + roff_text(row.details) + "\n";
  if (!row.options.empty()) {
    out += ".SH OPTIONS\n";
    for (const SubcommandOption& o : row.options) {
      out += ".TP\n";
      if (o.value.empty()) out += ".B " + roff_text(o.name) + "\n";
      else out += ".BI " + roff_text(o.name) + " \" " + roff_text(o.value) + "\"\n";
      out += roff_text(sentence(o.help)) + "\n";
    }
  }
  out +=
      ".SH EXIT STATUS\n0 when every reply is a success, 1 when the agent cannot be reached or a reply did not come "
      "in time, 2 for a usage error, 3 when a reply is an error; see\n.BR dnp3-agent-client (1).\n";
  out += ".SH SEE ALSO\n.BR dnp3-agent-client (1),\n.BR dnp3-agent (8)\n";
  return out;
}

std::string subcommands_section() {
  std::string out;
  for (const SubcommandRow& row : command_table()) {
    out += ".TP\n" + synopsis_line(row);
    out += roff_text(sentence(row.summary)) + "\n";
    out += "See\n.BR dnp3-agent-client-" + std::string(row.name) + " (1).\n";
  }
  return out;
}

}  // namespace client
