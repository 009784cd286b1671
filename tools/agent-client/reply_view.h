// SPDX-License-Identifier: Apache-2.0
#pragma once
// Judges a reply (success or not, for the exit status) and shows it as text for a person.
#include <string>

#include "requests.h"

namespace client {

struct ReplyView {
  bool success = false;
  std::string text;  // what to print in table form; ends with a newline
};

// `reply` is the JSON between STX and ETX, as it came.
ReplyView view_reply(Subcommand subcommand, const std::string& reply);

}  // namespace client
