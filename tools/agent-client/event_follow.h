// SPDX-License-Identifier: Apache-2.0
#pragma once
// "events OID [--after SEQ] [--follow]": an outstation's event records, then (with --follow) the
// ones pushed as they arrive, until interrupted.
#include <chrono>
#include <cstdint>
#include <iosfwd>

#include "control_link.h"

namespace client {

struct EventsCommand {
  int64_t oid = 0;
  uint64_t after = 0;
  bool follow = false;
};

// Prints each record as a table row, or as a JSON line (the record with "oid" and "epoch"); returns
// the exit status (0, 1 when the agent cannot be reached, 3 for an error reply).
int run_events(ControlLink& link, const EventsCommand& command, bool table, std::chrono::milliseconds timeout,
               std::ostream& out);

}  // namespace client
