// SPDX-License-Identifier: Apache-2.0
#include <chrono>
#include <cstdio>
#include <string>

#include "dnp3stack/log.h"

namespace dnp3 {

// Turns a log entry into one line of text and hands it to the logger's sink, or to stdout if there
// is none. The label is found by comparing the flag's exact value, not by testing bits, and labels
// have equal width so that the columns line up.
const char* LogFlagToString(uint32_t flag) {
  switch (flag) {
    case flags::EVENT: return "EVENT  ";
    case flags::ERR: return "ERROR  ";
    case flags::WARN: return "WARN   ";
    case flags::INFO: return "INFO   ";
    case flags::DBG: return "DEBUG  ";
    case flags::LINK_RX:
    case flags::LINK_RX_HEX: return "<-LL-- ";
    case flags::LINK_TX:
    case flags::LINK_TX_HEX: return "--LL-> ";
    case flags::TRANSPORT_RX: return "<-TL-- ";
    case flags::TRANSPORT_TX: return "--TL-> ";
    case flags::APP_HEADER_RX:
    case flags::APP_OBJECT_RX:
    case flags::APP_HEX_RX: return "<-AL-- ";
    case flags::APP_HEADER_TX:
    case flags::APP_OBJECT_TX:
    case flags::APP_HEX_TX: return "--AL-> ";
    default: return "UNKNOWN";
  }
}

namespace {

// A user of the library alone still gets whole lines: stdio's lock keeps lines of different threads
// apart, and the flush sends each out before the next log call.
void write_to_stdout(std::string_view line) {
  ::flockfile(stdout);
  // The newline is a separate call, so the lock has to span both. The same thread may take the
  // stdio lock again inside these calls.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  ::funlockfile(stdout);
}

}  // namespace

std::shared_ptr<ConsoleLogger> ConsoleLogger::Create(bool print_location, LineSink sink) {
  return std::make_shared<ConsoleLogger>(print_location, std::move(sink));
}

void ConsoleLogger::Log(const LogEntry& entry) {
  // This is wall-clock time, so stamps can jump when the system clock is set.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::string line = "ms(" + std::to_string(ms) + ") ";
  line += LogFlagToString(entry.flag);
  line += ' ';
  line += entry.loggerid;
  if (printLocation && !entry.location.empty()) {
    line += " - ";
    line += entry.location;
  }
  line += " - ";
  line += entry.message;
  // The sink gets the line without a newline, on the calling thread and with no lock taken here.
  if (sink) {
    sink(line);
  } else {
    write_to_stdout(line);
  }
}

}  // namespace dnp3
