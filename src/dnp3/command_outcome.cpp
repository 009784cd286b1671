// SPDX-License-Identifier: Apache-2.0
#include "dnp3/command_outcome.h"

#include <mutex>
#include <string>

#include "console/console.h"

namespace {

// Turns the stack's command results into console lines and recorded outcomes. A result reaching a
// watch's callback is first printed point by point, each point replacing the process-wide outcome,
// and is then walked a second time to build the report that completes that one watch. The
// process-wide value is guarded by the mutex here and keeps only the newest point, whichever
// command it belonged to.
std::mutex outcome_lock;
std::optional<CommandOutcome> last_outcome;

CommandOutcome outcome_of(const dnp3::CommandPointResult& result) { return {result.state, result.status}; }

}  // namespace

std::optional<CommandOutcome> last_command_outcome() {
  std::lock_guard<std::mutex> guard(outcome_lock);
  return last_outcome;
}

void command_callback(const dnp3::ICommandTaskResult& result) {
  console::line(std::string("Received command result with summary: ") + dnp3::TaskCompletionToString(result.summary));
  result.ForeachItem([](const dnp3::CommandPointResult& item) { collection_callback(item); });
}

void collection_callback(const dnp3::CommandPointResult& result) {
  const CommandOutcome outcome = outcome_of(result);
  const std::string header = std::to_string(result.headerIndex);
  const std::string index = std::to_string(result.index);
  const std::string state = dnp3::CommandPointStateToString(result.state);
  const std::string status = dnp3::CommandStatusToString(result.status);
  console::line("Header: " + header + " | Index:  " + index + " | State:  " + state + " | Status: " + status);
  console::debug("Header : " + header + "\tIndex : " + index + "\tState : " + state + "\tStatus : " + status);
  // Taken only once both lines are out, so no console output happens under the lock.
  std::lock_guard<std::mutex> guard(outcome_lock);
  last_outcome = outcome;
}

dnp3::CommandCallbackT CommandWatch::callback() const {
  // Captures copies instead of `this`, so the watch may be gone by then; the log source is the one
  // current when callback() is called, not when the result arrives.
  return [ended = ended_.callback(), source = console::current_source()](const dnp3::ICommandTaskResult& result) {
    const console::Scope scope(source);
    command_callback(result);
    CommandReport own{result.summary, std::nullopt};
    // Each item overwrites the one before, so for points 3 and 7 reported in that order the
    // outcome of 7 stays.
    result.ForeachItem([&own](const dnp3::CommandPointResult& item) { own.last = outcome_of(item); });
    ended(own);
  };
}

std::optional<CommandOutcome> CommandWatch::outcome() const {
  const auto report = ended_.outcome();
  return report ? report->last : std::nullopt;
}
