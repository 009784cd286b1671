// SPDX-License-Identifier: Apache-2.0
#pragma once
// The simulator's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"
#include "file_store.h"
#include "outstation/outstation.h"
#include "station.h"
#include "tls_acceptor.h"

namespace sim {

struct Options {
  std::string address = "127.0.0.1";
  uint16_t port = 20000;        // 0: the system picks a free port for every outstation
  uint32_t port_count = 1;      // outstations, on ports port .. port + count - 1
  uint16_t local_address = 10;  // the outstations' link address
  uint16_t master_address = 1;  // the only master address answered
  std::vector<uint16_t> outstations;
  std::string serial_device;  // answer on this serial port instead of TCP
  SerialLine serial_line;     // several link addresses on each port; empty: local_address
  std::string database_file;  // JSON; empty = built-in database
  uint16_t points = 10;       // points per kind of the built-in database
  dnp3::outstation::OutstationConfig config;
  Fault fault;                                    // applied to every response from the start
  bool quiet = false;                             // no request/response/confirm/link lines
  bool library_objects = false;                   // class 0 responses carry objects of further kinds (Database)
  std::vector<uint16_t> trip_close;               // binary outputs that refuse all but TRIP and CLOSE pulses
  TlsOptions tls;                                 // masters connect over TLS when a certificate is given
  std::vector<Dial> dial;                         // connect out to these masters instead of listening
  bool silent_start = false;                      // dialling: say nothing until the master has spoken
  uint32_t drop_after_s = 0;                      // dialling: leave each connection open but dead after this
  std::vector<dnp3::DeviceAttribute> attributes;  // --attribute: replace or add to the defaults
  FileSettings files;                             // served when files.folder is set
};

struct ParsedOptions {
  std::optional<Options> options;  // nullopt: print `message` and exit
  std::string message;
  bool help = false;
};

ParsedOptions parse_options(const std::vector<std::string>& args);
std::string usage();

}  // namespace sim
