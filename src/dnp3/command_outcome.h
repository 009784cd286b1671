// SPDX-License-Identifier: Apache-2.0
#pragma once
// Command completions: printed and logged, and their outcome recorded twice: process-wide (the last
// command point any master reported) and per command, so a write judges each command by its own.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dnp3stack/commands.h"

// The texts of a command point's state and status ("SUCCESS" each when all went well).
struct CommandOutcome {
  std::string state;
  std::string status;
  bool operator==(const CommandOutcome&) const = default;
};

// The last command outcome of the process: two empty texts until a command point is reported.
CommandOutcome last_command_outcome();

// Prints the summary and hands every item to collection_callback.
void command_callback(const dnp3::ICommandTaskResult& result);

// Prints and logs one command point and makes it the last command outcome.
void collection_callback(const dnp3::CommandPointResult& result);

// One command's own outcome: hand callback() to the command, read outcome() after the wait.
class CommandWatch {
 public:
  CommandWatch() : slot(std::make_shared<Slot>()) {}

  // command_callback, plus recording this command's last item in this watch.
  dnp3::CommandCallbackT callback() const;

  // Absent while the command has not completed (or completed without items).
  std::optional<CommandOutcome> outcome() const;

 private:
  struct Slot {
    std::mutex lock;
    std::optional<CommandOutcome> outcome;
  };
  // Shared with the callback, which may run after the watch is gone.
  std::shared_ptr<Slot> slot;
};
