// SPDX-License-Identifier: Apache-2.0
#pragma once
// The DNP3 stack's log lines in the console's JSON format: the stack's own level, the outstation
// its channel or master was tagged with, its logger name and its message.
#include "dnp3stack/log.h"

namespace console {

class JsonStackLog final : public dnp3::ILogHandler {
 public:
  // Tags are the members of console::Source (see console.h), given to the stack in LogName.
  void Log(const dnp3::LogEntry& entry) override;
};

}  // namespace console
