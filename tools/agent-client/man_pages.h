// SPDX-License-Identifier: Apache-2.0
#pragma once
// The client's man pages from its command table: one page per subcommand, and the list of
// subcommands in the client's own page.
#include <string>

#include "command_table.h"

namespace client {

// The page dnp3-agent-client-NAME(1) of `row`, for the release `version`.
std::string subcommand_page(const SubcommandRow& row, const std::string& version);
// The body of the client page's SUBCOMMANDS section: each subcommand, what it does, its page.
std::string subcommands_section();
// `text` as roff body text: backslashes and dashes escaped, no line taken for a request.
std::string roff_text(std::string_view text);

}  // namespace client
