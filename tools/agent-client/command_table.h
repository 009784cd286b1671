// SPDX-License-Identifier: Apache-2.0
#pragma once
// The client's subcommands, one row each: what -h, the man pages and the bash completion show, and
// the function that turns the subcommand's words into requests. A new subcommand is a new row
// (and, when its replies need a view of their own, a new Subcommand).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "requests.h"

namespace client {

// A subcommand's requests, or the usage error that stops it.
struct Built {
  std::string json;
  std::string error;
};

// `args` are the words after the subcommand's name and OID (when it takes one); `oid` is 0 when
// it takes none. A builder may set the other members of `out` (commanded points, follow, ...).
using Builder = Built (*)(const std::vector<std::string>& args, int64_t oid, Requests& out);

enum class OidArgument { NONE, REQUIRED, OPTIONAL };

// An option of a subcommand, such as --extended or --after SEQ.
struct SubcommandOption {
  std::string_view name;
  std::string_view value;  // what it takes ("SEQ"); empty for a flag
  std::string_view help;
};

struct SubcommandRow {
  std::string_view name;
  Subcommand subcommand;
  OidArgument oid;
  std::string_view synopsis;  // the words after the name, as the usage writes them
  std::string_view summary;   // one sentence: -h and the man page's NAME line
  std::string_view details;   // more for the man page; may be empty
  std::vector<SubcommandOption> options;
  std::string_view words;  // fixed words its arguments take, which completion offers
  Builder build;
};

std::span<const SubcommandRow> command_table();
// nullptr when no row has that name.
const SubcommandRow* find_subcommand(std::string_view name);

}  // namespace client
