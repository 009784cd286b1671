// SPDX-License-Identifier: Apache-2.0
#pragma once
// Turns a subcommand and its words into the control requests to send.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace client {

// What the replies answer, which decides how they are shown and judged.
enum class Subcommand {
  STATUS,
  HEALTH,
  ADD,
  DEL,
  SCAN,
  READ,
  WRITE,
  TIMESYNC,
  FREEZE,
  RESTART,
  STOP,
  CONFIGURE,
  DESCRIBE,
  EVENTS,
  ATTRIBUTES,
  POLL,
  ASSIGN_CLASS,
  FILES,
  RAW
};

// files get and put: what the client does around the request.
struct FileSide {
  bool transfer = false;  // get or put: a progress bar on a terminal
  std::string save_to;    // get without --to: the local file the base64 data goes to
};

struct Requests {
  Subcommand subcommand = Subcommand::RAW;
  std::vector<std::string> json;  // one request per element, sent in order
  size_t commanded_points = 0;    // a write waits the outstation's command wait per point before its reply
  int64_t oid = 0;                // the outstation a write commands
  bool only_stale = false;        // health --stale: only the stale rows, exit 3 when any
  uint64_t events_after = 0;      // events --after SEQ
  bool follow = false;            // events --follow: then the records pushed as they arrive
  FileSide file;
  std::string error;  // not empty: a usage error, nothing is sent
};

// Most indexes one read may name: a range such as 0-4294967295 must not become a huge request.
constexpr size_t MAX_READ_INDEXES = 100000;

Requests build_requests(const std::vector<std::string>& words);

}  // namespace client
