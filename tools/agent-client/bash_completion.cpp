// SPDX-License-Identifier: Apache-2.0
#include "bash_completion.h"

#include "command_line.h"
#include "command_table.h"

namespace client {
namespace {

// Turns the client's option table and subcommand table into the text of a bash script. One pass
// over the options and one over the rows collect word lists, which are joined into case patterns,
// compgen lists and one case branch per subcommand, then spliced between fixed script lines. Names
// and words land inside single quotes or case patterns, so a table entry must hold no single quote
// or shell pattern character.
std::string joined(const std::vector<std::string>& words, const char* between) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

// A case pattern of `words`; one that matches no word when there are none.
std::string pattern(const std::vector<std::string>& words) { return words.empty() ? "''" : joined(words, " | "); }

}  // namespace

std::string bash_completion_script() {
  std::vector<std::string> options;         // every spelling of every client option
  std::vector<std::string> valued_options;  // those that take the next word
  std::vector<std::string> address_options;
  for (const ClientOption& o : client_options()) {
    // The name is offered with one dash and two, the alias with one: port gives -port, --port and
    // -p.
    std::vector<std::string> spellings = {"-" + std::string(o.name), "--" + std::string(o.name)};
    if (!o.alias.empty()) spellings.push_back("-" + std::string(o.alias));
    for (const std::string& s : spellings) {
      options.push_back(s);
      if (!o.value.empty()) valued_options.push_back(s);
      // An address option is in valued_options too. The script tests the address pattern first,
      // and bash runs the first branch that matches, so host names are offered there instead of
      // nothing.
      if (o.id == OptionId::ADDRESS) address_options.push_back(s);
    }
  }
  std::vector<std::string> names;
  std::vector<std::string> valued_sub_options;
  std::string cases;
  for (const SubcommandRow& row : command_table()) {
    names.emplace_back(row.name);
    std::vector<std::string> flags;
    for (const SubcommandOption& o : row.options) {
      flags.emplace_back(o.name);
      // Pooled over the subcommands, because the script skips the word after such an option
      // without looking at which subcommand it follows. A name must therefore take a value in
      // every row that has it, or in none.
      if (!o.value.empty()) valued_sub_options.emplace_back(o.name);
    }
    // Arguments before the words: the OID when it is required.
    const int first_word = row.oid == OidArgument::REQUIRED ? 1 : 0;
    // For scan this gives: scan) opts='' words='slow fast all' first=1 ;;
    cases += "    " + std::string(row.name) + ") opts='" + joined(flags, " ") + "' words='" + std::string(row.words) +
             "' first=" + std::to_string(first_word) + " ;;\n";
  }
  // The loop counts the complete words before the cursor. After "scan" alone arg_count is 0, below
  // first=1, so no word is offered; after "scan OID" it is 1 and slow, fast and all are. The tests
  // for = and : keep fixed words from being offered inside an argument such as 3=on, which bash
  // splits at those characters by default.
  return "# bash completion for dnp3-agent-client, made from the client's own command table\n"
         "_dnp3_agent_client() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
         "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  COMPREPLY=()\n"
         "  case $prev in\n"
         "    " +
         pattern(address_options) +
         ") COMPREPLY=($(compgen -A hostname -- \"$cur\")); return ;;\n"
         "    " +
         pattern(valued_options) +
         ") return ;;\n"
         "  esac\n"
         "  # The subcommand is the first word that is neither an option nor an option's value.\n"
         "  local i sub='' arg_count=0\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "      " +
         pattern(valued_options) +
         ") [[ -z $sub ]] && ((i++)) ;;\n"
         "      " +
         pattern(valued_sub_options) +
         ") [[ -n $sub ]] && ((i++)) ;;\n"
         "      -*) ;;\n"
         "      *) if [[ -z $sub ]]; then sub=${COMP_WORDS[i]}; else ((arg_count++)); fi ;;\n"
         "    esac\n"
         "  done\n"
         "  if [[ -z $sub ]]; then\n"
         "    if [[ $cur == -* ]]; then\n"
         "      COMPREPLY=($(compgen -W '" +
         joined(options, " ") +
         "' -- \"$cur\"))\n"
         "    else\n"
         "      COMPREPLY=($(compgen -W '" +
         joined(names, " ") +
         "' -- \"$cur\"))\n"
         "    fi\n"
         "    return\n"
         "  fi\n"
         "  case $prev in\n"
         "    " +
         pattern(valued_sub_options) +
         ") return ;;\n"
         "  esac\n"
         "  local opts='' words='' first=0\n"
         "  case $sub in\n" +
         cases +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
         "  elif [[ -n $words && $cur != *[=:]* && $prev != [=:] ]] && ((arg_count >= first)); then\n"
         "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "  fi\n"
         "} && complete -F _dnp3_agent_client dnp3-agent-client\n";
}

}  // namespace client
