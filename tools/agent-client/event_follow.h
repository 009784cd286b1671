// SPDX-License-Identifier: Apache-2.0
#pragma once
// "events OID [--after SEQ] [--follow]": an outstation's event records, then (with --follow) the
// ones pushed as they arrive, until interrupted.
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "control_link.h"

namespace client {

struct EventsCommand {
  int64_t oid = 0;
  uint64_t after = 0;
  bool follow = false;
};

struct AgentAddress {
  std::string host;
  std::string port;
};

// Prints each record as a table row, or as a JSON line (the record with "oid" and "epoch"); returns
// the exit status (0, 1 when the agent cannot be reached, 3 for an error reply). A follow whose
// connection breaks connects to `agent` again with backoff and goes on after the last seq it
// printed; across a new epoch it prints a line naming it ({"oid": N, "new_epoch": E} in JSON) and
// goes on from that epoch's first record.
int run_events(ControlLink& link, const AgentAddress& agent, const EventsCommand& command, bool table,
               std::chrono::milliseconds timeout, std::ostream& out);

}  // namespace client
