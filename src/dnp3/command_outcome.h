// SPDX-License-Identifier: Apache-2.0
#pragma once
// Command completions: printed and logged, and their outcome recorded twice: process-wide (the last
// command point any master reported) and per command, so a write judges each command by its own.
#include <optional>

#include "dnp3stack/commands.h"
#include "server/completion.h"

// A command point's state and status (SUCCESS each when all went well); their texts are the
// stack's CommandPointStateToString and CommandStatusToString.
struct CommandOutcome {
  dnp3::CommandPointState state = dnp3::CommandPointState::INIT;
  dnp3::CommandStatus status = dnp3::CommandStatus::UNDEFINED;
  bool operator==(const CommandOutcome&) const = default;
  bool succeeded() const { return state == dnp3::CommandPointState::SUCCESS && status == dnp3::CommandStatus::SUCCESS; }
};

// The last command outcome of the process: none (two empty texts) until a command point is reported.
std::optional<CommandOutcome> last_command_outcome();

// Prints the summary and hands every item to collection_callback.
void command_callback(const dnp3::ICommandTaskResult& result);

// Prints and logs one command point and makes it the last command outcome.
void collection_callback(const dnp3::CommandPointResult& result);

// One command's end as the stack reported it.
struct CommandReport {
  dnp3::TaskCompletion summary = dnp3::TaskCompletion::SUCCESS;
  std::optional<CommandOutcome> last;  // its last point's outcome; none for a result without items
};

// One command's own outcome: hand callback() to the command, await ended() or read outcome().
class CommandWatch {
 public:
  // command_callback, plus completing this watch with the command's own report.
  dnp3::CommandCallbackT callback() const;

  // Absent while the command has not completed (or completed without items).
  std::optional<CommandOutcome> outcome() const;
  // Shared with the callback, which may run after the watch is gone.
  const Completion<CommandReport>& ended() const { return ended_; }

 private:
  Completion<CommandReport> ended_;
};
