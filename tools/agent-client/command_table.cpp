// SPDX-License-Identifier: Apache-2.0
#include "command_table.h"

#include "request_builders.h"

namespace client {

// Holds the client's subcommands as one static table and looks rows up by name. A row joins the
// texts shown to the user, the rule for the OID, the options, the words completion offers and a
// pointer to the builder that makes the requests; no request is built here. The table is made on
// the first call and shared by later ones, so the completion script, the man pages and the lookup
// read the same rows. Rows are filled by position: a new value must stand where SubcommandRow
// declares its member, with "" or {} for one that is empty.
std::span<const SubcommandRow> command_table() {
  // In the order -h and the man page list them.
  static const std::vector<SubcommandRow> rows = {
      {"status", Subcommand::STATUS, OidArgument::NONE, "", "list the outstations added", "", {}, "", build_status},
      {"health",
       Subcommand::HEALTH,
       OidArgument::OPTIONAL,
       "[OID] [--stale]",
       "link state, data ages, last IIN and counters of every outstation, or of one",
       "",
       {{"--stale", "", "only the stale rows, and exit status 3 when there are any"}},
       "",
       build_health},
      {"add",
       Subcommand::ADD,
       OidArgument::NONE,
       "HOST PORT OUTSTATION MASTER [--config K=V,...] [--channel K=V,...]",
       "add an outstation: its address, TCP port, DNP3 address, and the agent's DNP3 address on that link",
       "In settings, null, true, false and integers are sent as such, anything else as a text. The reply gives "
       "the outstation's identifier OID.",
       {{"--config", "K=V,...", "its settings (class1_period_s=5,name=feeder: see the agent's README)"},
        {"--channel", "K=V,...",
         "how it is reached: type=tcp,shared=true (one connection for all at HOST PORT), "
         "type=serial,device=/dev/ttyS0,baud=9600 with OUTSTATION MASTER only, or "
         "type=tls,ca_file=F,cert_file=F,key_file=F (paths, or the service's credential names)"}},
       "",
       build_add},
      {"configure",
       Subcommand::CONFIGURE,
       OidArgument::REQUIRED,
       "OID K=V,...",
       "change an outstation's settings (class1_period_s=5,name=x)",
       "The settings change in place; the reply gives the whole effective config.",
       {},
       "",
       build_configure},
      {"describe",
       Subcommand::DESCRIBE,
       OidArgument::REQUIRED,
       "OID",
       "an outstation's addresses, every setting and its last error",
       "Also its endpoint and the seconds since its channel last changed state.",
       {},
       "",
       build_describe},
      {"delete",
       Subcommand::DEL,
       OidArgument::REQUIRED,
       "OID",
       "stop polling an outstation and forget it",
       "",
       {},
       "",
       build_delete},
      {"scan",
       Subcommand::SCAN,
       OidArgument::REQUIRED,
       "OID slow|fast|all",
       "poll now: all classes, class 1, or binary input events",
       "",
       {},
       "slow fast all",
       build_scan},
      {"read",
       Subcommand::READ,
       OidArgument::REQUIRED,
       "OID [--extended] KIND INDEXES [KIND INDEXES ...]",
       "the latest value, flags and presence of points",
       "KIND is bi, ai, bo, ao, c or fc; INDEXES are like 0-9, 3,5,7 or 0-3,8.",
       {{"--extended", "", "also the time that came with each value, and the kind dbi (double-bit inputs)"}},
       "bi ai bo ao c fc dbi",
       build_read},
      {"write",
       Subcommand::WRITE,
       OidArgument::REQUIRED,
       "OID bo INDEX=on|off ... ao INDEX=VALUE ...",
       "command outputs; each commanded point takes the outstation's command wait, 2 s unless configured",
       "A binary output also takes a control code, trip, close, pulse (pulse on), pulse_off, latch_on or "
       "latch_off, followed by fields after colons: a mode (direct, the default, select for select-before-operate, "
       "direct_no_ack), xCOUNT for the count, and up to two numbers, the on and off times in ms (pulses default to "
       "1000 and 0, latches to 100 and 100): 3=trip, 3=close:select, 4=pulse:500, 5=pulse:250:750:x3. An analog "
       "output takes a 32-bit integer, or VALUE:TYPE[:MODE] with TYPE one of int16, int32, float or double: "
       "2=12.5:float, 1=-7:int16:select.",
       {},
       "bo ao",
       build_write},
      {"timesync",
       Subcommand::TIMESYNC,
       OidArgument::REQUIRED,
       "OID [lan|non_lan|write]",
       "set the outstation's clock to the agent's (default: the agent's choice of method)",
       "lan: LAN time sync (RECORD_CURRENT_TIME); non_lan: the link delay measured and added; write: a plain time "
       "write.",
       {},
       "lan non_lan write",
       build_timesync},
      {"freeze",
       Subcommand::FREEZE,
       OidArgument::REQUIRED,
       "OID [clear] [noack]",
       "freeze all counters into the frozen counters",
       "clear also sets the counters to 0; noack asks the outstation not to answer.",
       {},
       "clear noack",
       build_freeze},
      {"restart",
       Subcommand::RESTART,
       OidArgument::REQUIRED,
       "OID cold|warm",
       "restart the outstation; the reply gives its delay",
       "The agent sends the outstation nothing during the delay it reported.",
       {},
       "cold warm",
       build_restart},
      {"events",
       Subcommand::EVENTS,
       OidArgument::REQUIRED,
       "OID [--after SEQ] [--follow]",
       "an outstation's event records after SEQ, oldest first",
       "",
       {{"--after", "SEQ", "only the records after SEQ (default 0)"},
        {"--follow", "", "then each new record as it arrives, until interrupted"}},
       "",
       build_events},
      {"attributes",
       Subcommand::ATTRIBUTES,
       OidArgument::REQUIRED,
       "OID [VARIATION ...]",
       "ask the outstation for its device attributes: name, model, serial number, versions, sizes",
       "Without variations it reads them all (g0v254); 255 gives the list of those it has. Each comes with its "
       "name, type and value; the last read also shows in describe.",
       {},
       "",
       build_attributes},
      {"poll",
       Subcommand::POLL,
       OidArgument::REQUIRED,
       "OID gGvV [A-B|xN] ...",
       "ask the outstation now for chosen objects: g30v0 0-9, g1v2 x5, g2v0",
       "Each object is a group and variation (0: the outstation's default), then a range of indexes or at most "
       "N objects; without either, all of them. Static values come back as extended read entries, events as "
       "event records. A poll of events takes them from the outstation: they are confirmed and recorded as any "
       "event is.",
       {},
       "",
       build_poll},
      {"assign-class",
       Subcommand::ASSIGN_CLASS,
       OidArgument::REQUIRED,
       "OID CLASS KIND A-B|all [KIND A-B|all ...]",
       "make points report their events in CLASS (1 to 3; 0: no events)",
       "KIND is bi, dbi, bo, c, fc, ai or ao. Outstations forget assignments when they restart: the config member "
       "assign_class makes the agent send them again at each link-up and restart.",
       {},
       "bi dbi bo c fc ai ao all",
       build_assign_class},
      {"files",
       Subcommand::FILES,
       OidArgument::NONE,
       "ls|info|rm OID PATH | get OID PATH [LOCAL] [--to NAME] | put OID FROM PATH [--append]",
       "an outstation's files by DNP3 file transfer: list, information, read, write, delete",
       "PATH is the outstation's name. get saves the file as LOCAL (default: PATH's last part) from the reply's "
       "base64 (1 MiB at most), or with --to has the agent write it as NAME below its -files-dir; put sends "
       "FROM, a file below the agent's -files-dir. get and put show a progress bar on a terminal (from "
       "\"health\", which an agent with -concurrent answers meanwhile). With --user the password is taken "
       "from the environment variable DNP3_FILE_PASSWORD.",
       {{"--to", "NAME", "get: the agent writes the file as NAME below its -files-dir"},
        {"--append", "", "put: append to the outstation's file instead of replacing it"},
        {"--user", "USER", "authenticate first as USER (password from DNP3_FILE_PASSWORD)"}},
       "ls info get put rm",
       build_files},
      {"stop", Subcommand::STOP, OidArgument::NONE, "", "end the agent", "", {}, "", build_stop},
      {"raw",
       Subcommand::RAW,
       OidArgument::NONE,
       "JSON ...",
       "send each JSON request as it is and print the replies as JSON",
       "Arguments that start with '{' are taken the same way without the word raw.",
       {},
       "",
       build_raw},
  };
  // The span points into the static vector, which is never changed after it is made, so the span
  // and pointers to its rows stay good until static objects are destroyed at exit. A plain local
  // vector would leave both dangling. Other code puts conditions on the texts: a row's name
  // becomes part of a man page's file name and a case label in the completion script, so it must
  // be one plain word without slashes, and the fixed words are a single string separated by
  // spaces, such as "slow fast all", which the script hands to compgen to split.
  return rows;
}

// Gives a pointer to the row inside the shared table, which the caller must neither free nor
// change. The name has to match in full and in case: "scan" finds its row, while "Scan", "sca" and
// "assign" (for assign-class) find nothing. This is stricter than the options before the
// subcommand, where getopt_long_only also takes an unambiguous beginning of a name. An empty name
// matches nothing either, as no row has one.
const SubcommandRow* find_subcommand(std::string_view name) {
  // The reference matters: the address returned must be that of the table's own row, and a copy
  // made for the loop would be gone once the function returns. Rows are compared in table order,
  // so "scan" is found at the seventh, after status, health, add, configure, describe and delete.
  // If two rows had the same name, the first would be returned and the second could not be reached
  // from here, so names must stay unique.
  for (const SubcommandRow& row : command_table())
    if (row.name == name) return &row;
  // Reached for a misspelled name and also for a raw JSON request: a word that starts with '{' is
  // no row's name, so taking it without the word raw is up to the caller. Test for nullptr before
  // using the row or its builder.
  return nullptr;
}

}  // namespace client
