// SPDX-License-Identifier: Apache-2.0
#pragma once
// The client's bash completion script, made from its option and command tables.
#include <string>

namespace client {

// Needs bash only (not the bash-completion package's helpers); defines _dnp3_agent_client and
// registers it for dnp3-agent-client.
std::string bash_completion_script();

}  // namespace client
