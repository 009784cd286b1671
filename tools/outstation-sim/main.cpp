// SPDX-License-Identifier: Apache-2.0
// dnp3-outstation-sim: DNP3 outstations over TCP for trying and testing a master.
#include <sys/resource.h>

#include <asio.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "attributes.h"
#include "commands.h"
#include "database_file.h"
#include "options.h"
#include "output.h"
#include "station.h"

// Everything that can be refused without a socket is checked first. Exit code 2 means a bad
// option, database, TLS setup or folder, and 1 a port or serial device that could not be opened.
int main(int argc, char** argv) {
  const auto parsed = sim::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    // No options means stop, either because help or version text was asked for, which goes to
    // stdout with code 0, or because of an error.
    std::fputs(parsed.message.c_str(), parsed.help ? stdout : stderr);
    return parsed.help ? 0 : 2;
  }
  sim::Options options = *parsed.options;
  sim::set_quiet(options.quiet);

  dnp3::outstation::Database db;
  if (options.database_file.empty()) {
    db = dnp3::outstation::default_database(options.points);
  } else {
    auto loaded = sim::load_database(options.database_file);
    if (auto* error = std::get_if<std::string>(&loaded)) {
      std::fprintf(stderr, "dnp3-outstation-sim: %s: %s\n", options.database_file.c_str(), error->c_str());
      return 2;
    }
    db = std::move(std::get<dnp3::outstation::Database>(loaded));
  }
  db.library_objects = options.library_objects;
  // The option parser cannot check these indexes, since they are known only once the database is
  // loaded. The change is made in db itself, so it has to come before the stations are built from
  // it.
  for (const uint16_t index : options.trip_close) {
    auto* point = db.find(dnp3::outstation::PointKind::BINARY_OUTPUT, index);
    if (point == nullptr) {
      std::fprintf(stderr, "dnp3-outstation-sim: --trip-close: no binary output %u\n", index);
      return 2;
    }
    point->trip_close_only = true;
  }

  // Each outstation needs a listening socket and one for its master: lift the soft limit on open
  // files as far as the hard limit allows.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    // This is an attempt only: if it fails, the program goes on with the old limit.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  asio::io_context io;
  std::error_code ec;
  const auto address = asio::ip::make_address(options.address, ec);
  if (ec) {
    std::fprintf(stderr, "dnp3-outstation-sim: bad address %s\n", options.address.c_str());
    return 2;
  }
  // The attributes are derived from the finished database and must be in the config before the
  // settings are built from it.
  options.config.attributes = sim::device_attributes(db, options.config, options.attributes);
  sim::StationSettings settings{options.local_address, options.master_address, options.config, options.fault, nullptr};
  settings.silent_start = options.silent_start;
  settings.drop_after = std::chrono::seconds(options.drop_after_s);
  const bool dialing = !options.dial.empty();
  if (options.tls.enabled()) {
    try {
      settings.tls = dialing ? sim::make_client_context(options.tls) : sim::make_server_context(options.tls);
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "dnp3-outstation-sim: %s\n", e.what());
      return 2;
    }
  }
  std::vector<std::unique_ptr<sim::Station>> stations;
  stations.reserve(options.port_count);
  // Ids run on across stations: two ports with three outstations each get 0 to 2 and 3 to 5, and
  // the ready line reports 6.
  size_t next_id = 0;
  for (const auto& master : options.dial) {
    for (uint32_t i = 0; i < options.port_count; ++i) {
      auto addresses = options.outstations;
      // With local address 10 and a port count of 3, the connections to each master use 10, 11 and
      // 12. The parser has limited the sum, so the cast does not wrap.
      if (addresses.empty()) addresses.push_back(static_cast<uint16_t>(options.local_address + i));
      auto station = std::make_unique<sim::Station>(io, next_id, settings, db, addresses);
      next_id += station->outstation_count();
      station->dial(master);
      stations.push_back(std::move(station));
    }
  }
  // When dialing, the count is 0 and no port is opened.
  for (uint32_t i = 0; i < (dialing ? 0 : options.port_count); ++i) {
    // Port 0 must stay 0 for every station so that the system picks each one; adding i would ask
    // for ports 1, 2 and so on. The port really chosen is read back for the event line.
    const uint16_t port = options.port == 0 ? 0 : static_cast<uint16_t>(options.port + i);
    if (!options.files.folder.empty()) {
      auto store = sim::FileStore::open(options.files);
      if (auto* error = std::get_if<std::string>(&store)) {
        std::fprintf(stderr, "dnp3-outstation-sim: --files %s\n", error->c_str());
        return 2;
      }
      settings.config.files = std::get<0>(store);  // one store per port: its own handles
    }
    auto station = std::make_unique<sim::Station>(io, next_id, settings, db, options.outstations);
    next_id += station->outstation_count();
    if (!options.serial_device.empty()) {
      try {
        station->open_serial(options.serial_device, options.serial_line);
      } catch (const std::system_error& e) {
        std::fprintf(stderr, "dnp3-outstation-sim: cannot open %s: %s\n", options.serial_device.c_str(), e.what());
        return 1;
      }
      for (size_t n = 0; n < station->outstation_count(); ++n)
        sim::print_event("listening", station->id() + n, "device=" + options.serial_device);
      stations.push_back(std::move(station));
      continue;
    }
    try {
      station->listen(address, port);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "dnp3-outstation-sim: cannot listen on %s port %u: %s\n", options.address.c_str(), port,
                   e.what());
      return 1;
    }
    for (size_t n = 0; n < station->outstation_count(); ++n)
      sim::print_event("listening", station->id() + n,
                       "address=" + options.address + " port=" + std::to_string(station->port()));
    stations.push_back(std::move(station));
  }
  // Printed after every listening port or serial device is open, so a script can wait for this
  // line before it connects.
  sim::print_line("ready stations=" + std::to_string(next_id));

  sim::CommandRunner commands(stations, [&io] { io.stop(); });
  // The pending wait also keeps io.run() from returning for lack of work.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](std::error_code, int) { io.stop(); });

  // Standard input is read on a thread of its own; each line is run on the I/O thread.
  std::thread input([&io, &commands] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // The line is captured by value because the reading loop overwrites it, perhaps before the
      // I/O thread gets to run it. Running commands there keeps them from overlapping with the
      // stations' handlers.
      asio::post(io, [&commands, line] {
        auto reply = commands.run(line);
        if (!reply.empty()) sim::print_line(reply);
      });
    }
  });
  input.detach();

  // Returns once a signal or the command runner stops the context. The flush after it is needed
  // because _Exit does not promise to write out buffered output.
  io.run();
  std::fflush(stdout);
  // The input thread may still be blocked reading: leave without running static destructors.
  std::_Exit(0);
}
