// SPDX-License-Identifier: Apache-2.0
#pragma once
// The registry's state file (-state FILE): every registered outstation's "add" members as sent
// (its "config" only when one was sent, as "configure" last left it) with its oid, and the next
// oid, as JSON a person can read and write:
//
//   {"next_oid": 4, "outstations": [
//     {"oid": 1, "ipaddr": "127.0.0.1", "ipport": 20000, "outstation_addr": 10, "master_addr": 1},
//     {"oid": 3, "ipaddr": "127.0.0.1", "ipport": 20001, "outstation_addr": 10, "master_addr": 1,
//      "config": {"class1_period_s": 5, "name": "feeder 3"}}
//   ]}
//
// It is rewritten atomically (temporary file in the same folder, fsync, rename, fsync of the
// folder) with mode 0600. FILE.lock, beside it, carries an exclusive lock for as long as the agent
// runs, so that two agents never share one registry.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/outstation_description.h"

// A state file larger than this is refused: about 150,000 outstations.
inline constexpr size_t MAX_STATE_FILE_BYTES = 16 << 20;
// The largest "next_oid": oids stay integers that every JSON client reads exactly (2^53 - 1), and
// the counter can never overflow.
inline constexpr int64_t MAX_NEXT_OID = (int64_t{1} << 53) - 1;

struct RegistryState {
  int64_t next_oid = 1;
  std::vector<std::pair<int64_t, OutstationDescription>> outstations;  // ascending oids
  bool operator==(const RegistryState&) const = default;
};

// Checks the text as "add" checks its members, plus: both members present and no others, oids
// unique, ascending and below "next_oid". The fault says what and where.
std::variant<RegistryState, std::string> parse_state(std::string_view text);
// One outstation per line, in the form parse_state reads.
std::string format_state(const RegistryState& state);

// A state file that cannot be locked, read or parsed: the agent does not start.
struct StateFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class StateFile {
 public:
  // Takes the lock and reads the file (a missing one holds no outstations); throws StateFileError
  // naming the file and the fault, and leaves the file as it was.
  explicit StateFile(std::string path);
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  const std::string& path() const { return file; }
  // What the file held at start.
  const RegistryState& loaded() const { return initial; }
  // Replaces the file's content atomically; the fault when it could not.
  std::optional<std::string> write(const RegistryState& state) const;

 private:
  std::string file;
  int lock_fd = -1;
  RegistryState initial;
};
