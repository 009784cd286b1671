// SPDX-License-Identifier: Apache-2.0
// Writes what the build installs beside the client, from the client's own tables:
//   dnp3-agent-client-docs completion FILE
//   dnp3-agent-client-docs man CLIENT_PAGE_TEMPLATE DIR   the client's page and one per subcommand
//   dnp3-agent-client-docs names                           the subcommands, one a line
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bash_completion.h"
#include "command_table.h"
#include "man_pages.h"
#include "version.h"

namespace {

// The line of the client page's template that the subcommands replace.
constexpr std::string_view SUBCOMMANDS_MARK = ".\\\" SUBCOMMANDS";

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

bool write_man_pages(const std::string& template_path, const std::string& dir) {
  std::ifstream in(template_path);
  if (!in) return false;
  std::string page;
  bool marked = false;
  for (std::string line; std::getline(in, line);) {
    if (line == SUBCOMMANDS_MARK) {
      page += client::subcommands_section();
      marked = true;
    } else {
      page += line + "\n";
    }
  }
  if (!marked || !write_file(dir + "/dnp3-agent-client.1", page)) return false;
  for (const client::SubcommandRow& row : client::command_table())
    if (!write_file(dir + "/dnp3-agent-client-" + std::string(row.name) + ".1",
                    client::subcommand_page(row, DNP3_AGENT_VERSION)))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "completion" && argc == 3) return write_file(argv[2], client::bash_completion_script()) ? 0 : 1;
  if (what == "man" && argc == 4) return write_man_pages(argv[2], argv[3]) ? 0 : 1;
  if (what == "names" && argc == 2) {
    for (const client::SubcommandRow& row : client::command_table()) std::cout << row.name << '\n';
    return 0;
  }
  std::cerr << "usage: dnp3-agent-client-docs completion FILE | man TEMPLATE DIR | names\n";
  return 2;
}
