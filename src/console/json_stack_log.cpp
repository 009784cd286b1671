// SPDX-License-Identifier: Apache-2.0
#include "console/json_stack_log.h"

#include <string>

#include "console/console.h"
#include "console/line_writer.h"
#include "server/json.h"

namespace console {

namespace {

// The flag is matched as a single value, so a combination of bits would be reported as "debug".
const char* level_of(uint32_t flag) {
  switch (flag) {
    case dnp3::flags::EVENT: return "event";
    case dnp3::flags::ERR: return "error";
    case dnp3::flags::WARN: return "warn";
    case dnp3::flags::INFO: return "info";
    default: return "debug";  // the debug flag and the traffic dumps
  }
}

}  // namespace

// The tag is passed on as ready-made JSON members and left out when empty, while the logger name
// is escaped first.
void JsonStackLog::Log(const dnp3::LogEntry& entry) {
  std::string extra = "\"logger\": ";
  json::write_string(entry.loggerid, extra);
  write_line(json_line(level_of(entry.flag), entry.tag, extra, entry.message));
}

}  // namespace console
