// SPDX-License-Identifier: Apache-2.0
#pragma once
// The line protocol on standard input (documented in README.md): each line changes points,
// command answers, faults or unsolicited reporting of one outstation ("@<n> ..." ) or of all, and
// is answered with one "ok ..." or "error ..." line.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "station.h"

namespace sim {

class CommandRunner {
 public:
  CommandRunner(std::vector<std::unique_ptr<Station>>& stations, std::function<void()> quit);
  // Runs one line of commands separated by ';'; returns their reply lines ("ok ..." or
  // "error ..."), empty for a blank line.
  std::string run(std::string_view line);

 private:
  std::string run_one(std::string_view command);
  // "@<n>" numbers the outstations across ports: several on one port (multi-drop) count each.
  struct Target {
    Station* station;
    size_t unit;
    dnp3::outstation::Outstation& outstation() const { return station->outstation(unit); }
  };
  std::vector<std::unique_ptr<Station>>& stations_;
  std::vector<Target> targets_;
  std::function<void()> quit_;
};

}  // namespace sim
