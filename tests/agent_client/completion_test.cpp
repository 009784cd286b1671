// SPDX-License-Identifier: Apache-2.0
// The installed bash completion, run by bash as a shell would at a TAB: every subcommand, every
// option of the client and of each subcommand, and each subcommand's fixed words complete.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_table.h"
#include "temp_file.h"

namespace {

using Words = std::vector<std::string>;

// What the completion offers for each line of words (the last is the word being completed).
std::vector<std::set<std::string>> complete_each(const std::vector<Words>& lines) {
  // The driver runs the completion outside an interactive shell. q puts its arguments where bash
  // keeps the typed line and points COMP_CWORD at the last one: for dnp3-agent-client --ip ''
  // there are three words, so it is 2. The echo prints a line even when nothing is offered, which
  // lets the answers be matched to the questions by position.
  std::string script = "source '" COMPLETION_FILE
                       "' || exit 9\n"
                       "q() { COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _dnp3_agent_client; "
                       "echo \"${COMPREPLY[*]}\"; }\n";
  for (const Words& words : lines) {
    script += "q dnp3-agent-client";
    // The quotes keep an empty last word as an argument of its own, which is how a TAB after a
    // blank looks. A word must not itself hold a single quote.
    for (const std::string& w : words) script += " '" + w + "'";
    script += "\n";
  }
  const test_support::TempFile file("completion_driver", ".sh");
  EXPECT_TRUE(file.write(script));
  std::vector<std::set<std::string>> offered;
  // Errors of bash are folded into the output, so a message adds a line and the count no longer
  // fits the cases.
  FILE* pipe = ::popen(("bash --norc --noprofile '" + file.path() + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return offered;
  char line[8192];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream words(line);
    std::set<std::string> set;
    for (std::string w; words >> w;) set.insert(w);
    offered.push_back(std::move(set));
  }
  // A completion file that cannot be sourced ends the script with 9, which shows here as a status
  // other than 0.
  EXPECT_EQ(::pclose(pipe), 0);
  return offered;
}

struct Expectation {
  Words line;
  std::set<std::string> offered;  // all of these, or nothing when empty
};

std::string shown(const Words& words) {
  std::string out;
  for (const std::string& w : words) out += " '" + w + "'";
  return out;
}

TEST(ClientCompletion, EverySubcommandOptionAndWordOfTheTablesCompletes) {
  std::vector<Expectation> cases;
  std::set<std::string> names;
  for (const auto& row : client::command_table()) names.emplace(row.name);
  std::set<std::string> options;
  for (const auto& o : client::client_options()) {
    options.insert("--" + std::string(o.name));
    // An option's long name is expected after one dash as well as after two.
    options.insert("-" + std::string(o.name));
    if (!o.alias.empty()) options.insert("-" + std::string(o.alias));
  }
  cases.push_back({{""}, names});
  cases.push_back({{"-"}, options});
  // The values of the client's options are no subcommand.
  cases.push_back({{"--ip", "127.0.0.1", "-p", "10001", "--timeout", "5", "--json", ""}, names});
  cases.push_back({{"-t", ""}, {}});
  for (const auto& row : client::command_table()) {
    const std::string name(row.name);
    cases.push_back({{name.substr(0, 3)}, {name}});
    // Where the subcommand can take an OID, a 1 fills that place, so the word completed next is
    // the one after it.
    const Words with_oid = row.oid == client::OidArgument::NONE ? Words{name} : Words{name, "1"};
    std::set<std::string> flags;
    for (const auto& o : row.options) flags.emplace(o.name);
    if (!flags.empty()) {
      Words line = with_oid;
      line.push_back("--");
      cases.push_back({line, flags});
      // With an optional OID the flags must also be offered straight after the name.
      if (row.oid == client::OidArgument::OPTIONAL) cases.push_back({{name, "--"}, flags});
    }
    for (const auto& o : row.options) {
      if (o.value.empty()) continue;
      Words line = with_oid;
      line.insert(line.end(), {std::string(o.name), ""});
      cases.push_back({line, {}});  // its value is the user's to type
    }
    std::istringstream fixed{std::string(row.words)};
    std::set<std::string> words;
    for (std::string w; fixed >> w;) words.insert(w);
    if (!words.empty()) {
      Words line = with_oid;
      line.push_back("");
      cases.push_back({line, words});
    }
  }

  std::vector<Words> lines;
  lines.reserve(cases.size());
  for (const auto& c : cases) lines.push_back(c.line);
  const auto offered = complete_each(lines);
  ASSERT_EQ(offered.size(), cases.size()) << "bash printed other lines: is the script sourced without errors?";
  // An empty expectation is strict, nothing may be offered; otherwise further words are allowed,
  // as when two subcommands share their first three letters.
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].offered.empty()) {
      EXPECT_TRUE(offered[i].empty()) << shown(cases[i].line);
      continue;
    }
    for (const std::string& want : cases[i].offered)
      EXPECT_TRUE(offered[i].count(want)) << shown(cases[i].line) << " does not offer " << want;
  }
}

}  // namespace
