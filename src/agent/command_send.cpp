// SPDX-License-Identifier: Apache-2.0
#include "agent/command_send.h"

#include <algorithm>

#include "dnp3/output_command.h"

namespace {

// A second beyond the stack's own response timeouts for its verdict to arrive.
constexpr std::chrono::milliseconds VERDICT_MARGIN{1000};

}  // namespace

// Any command mode other than SELECT gives a direct operate.
dnp3::OperateType default_mode(const OutstationConfig& settings) {
  return settings.command_mode == CommandMode::SELECT ? dnp3::OperateType::SELECT_BEFORE_OPERATE
                                                      : dnp3::OperateType::DIRECT_OPERATE;
}

// Works out both time limits before the command leaves. With a response timeout of 5000 ms and a
// command wait of 3000 ms, a select-before-operate gets a wait of 10000 ms and a verdict of 11000
// ms; a direct operate gets 5000 and 6000.
SentCommand send_output_command(Master& master, const OutputCommand& command, uint16_t index, NoAck no_ack) {
  const OutstationConfig& settings = master.settings();
  const std::chrono::milliseconds timeout(settings.response_timeout_ms);
  // A select-before-operate is two requests, each given the response timeout.
  const int requests = command.mode == dnp3::OperateType::SELECT_BEFORE_OPERATE ? 2 : 1;
  SentCommand sent;
  sent.mode = command.mode;
  sent.wait = std::max(std::chrono::milliseconds(settings.command_wait_ms), requests * timeout);
  sent.verdict = requests * timeout + VERDICT_MARGIN;
  dnp3::CommandCallbackT callback = sent.watch.callback();
  // The wrapping needs both conditions: a mode that expects an answer keeps the plain callback
  // even under AS_ECHOED.
  if (command.mode == dnp3::OperateType::DIRECT_OPERATE_NO_ACK && no_ack == NoAck::AS_ECHOED)
    callback = sent_as_echoed(std::move(callback));
  // Taken before the call, so that time spent inside send_command counts towards the waits.
  sent.handed_over = std::chrono::steady_clock::now();
  sent.handle = master.send_command(command.command, index, command.mode, std::move(callback));
  return sent;
}
