// SPDX-License-Identifier: Apache-2.0
#pragma once
// One point's command handed to its outstation's master, as "write" and "operate" send it: the
// command mode the outstation or the value asks for, and how long its end may be waited for.
#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "agent/write_values.h"
#include "dnp3/command_outcome.h"
#include "dnp3/outstation_master.h"

// The outstation's command mode: select-before-operate or direct.
dnp3::OperateType default_mode(const OutstationConfig& settings);

// A command on its way.
struct SentCommand {
  CommandWatch watch;
  // Withdraws it while it waits to be sent.
  std::shared_ptr<dnp3::ICommandHandle> handle;
  dnp3::OperateType mode = dnp3::OperateType::DIRECT_OPERATE;
  // The outstation's command wait, and at least the response timeouts its requests may take.
  std::chrono::milliseconds wait{0};
  // Then, once it left, the longest the stack takes to end it: its response timeouts and a second.
  std::chrono::milliseconds verdict{0};
  std::chrono::steady_clock::time_point handed_over{};
};

// How a callback hears of a command sent without answer: as the stack reports it, or as echoed
// once it left (what "write" answers).
enum class NoAck { AS_REPORTED, AS_ECHOED };

SentCommand send_output_command(Master& master, const OutputCommand& command, uint16_t index, NoAck no_ack);
