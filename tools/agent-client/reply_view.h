// SPDX-License-Identifier: Apache-2.0
#pragma once
// Judges a reply (success or not, for the exit status) and shows it as text for a person.
#include <map>
#include <string>

#include "requests.h"

namespace client {

struct ReplyView {
  bool success = false;
  std::string text;  // what to print in table form; ends with a newline
};

// Outstation names by oid (as the reply writes the oid), shown beside "oid" in the tables of
// outstations; empty: no name column.
using OutstationNames = std::map<std::string, std::string>;

// `reply` is the JSON between STX and ETX, as it came.
ReplyView view_reply(Subcommand subcommand, const std::string& reply, const OutstationNames& names = {});

}  // namespace client
