// SPDX-License-Identifier: Apache-2.0
#pragma once
// Command objects, command results and the command completion callback.
#include <cstdint>
#include <functional>
#include <variant>

#include "dnp3stack/enums.h"
#include "dnp3stack/measurements.h"

namespace dnp3 {

// g12v1. The raw control-code byte is what goes on the wire.
struct ControlRelayOutputBlock {
  explicit ControlRelayOutputBlock(ControlCode code = ControlCode::LATCH_ON, uint8_t count = 1, uint32_t onTimeMS = 100,
                                   uint32_t offTimeMS = 100, CommandStatus status = CommandStatus::SUCCESS)
      : functionCode(code),
        rawCode(static_cast<uint8_t>(code)),
        count(count),
        onTimeMS(onTimeMS),
        offTimeMS(offTimeMS),
        status(status) {}

  ControlCode functionCode;
  uint8_t rawCode;
  uint8_t count;
  uint32_t onTimeMS;
  uint32_t offTimeMS;
  CommandStatus status;
};

// g41v1.
struct AnalogOutputInt32 {
  explicit AnalogOutputInt32(int32_t value = 0, CommandStatus status = CommandStatus::SUCCESS)
      : value(value), status(status) {}
  int32_t value;
  CommandStatus status;
};

// g41v2.
struct AnalogOutputInt16 {
  explicit AnalogOutputInt16(int16_t value = 0, CommandStatus status = CommandStatus::SUCCESS)
      : value(value), status(status) {}
  int16_t value;
  CommandStatus status;
};

// g41v3.
struct AnalogOutputFloat32 {
  explicit AnalogOutputFloat32(float value = 0, CommandStatus status = CommandStatus::SUCCESS)
      : value(value), status(status) {}
  float value;
  CommandStatus status;
};

// g41v4.
struct AnalogOutputDouble64 {
  explicit AnalogOutputDouble64(double value = 0, CommandStatus status = CommandStatus::SUCCESS)
      : value(value), status(status) {}
  double value;
  CommandStatus status;
};

struct CommandPointResult {
  uint32_t headerIndex = 0;
  uint16_t index = 0;
  CommandPointState state = CommandPointState::INIT;
  CommandStatus status = CommandStatus::UNDEFINED;
};

// How far a command got before it ended: the last of its requests handed to the link. A command
// that failed after its OPERATE left may have been carried out; one that never left was not.
enum class CommandSent : uint8_t {
  NOTHING,  // withdrawn, not started in time, the link down, or not encodable
  SELECT,   // the SELECT of a select-before-operate, and no OPERATE after it
  OPERATE,  // the OPERATE after a select, a DIRECT_OPERATE or a DIRECT_OPERATE_NR
};

// The outcome of a command task: a summary and one item per commanded point, in request order.
class ICommandTaskResult : public ICollection<CommandPointResult> {
 public:
  explicit ICommandTaskResult(TaskCompletion summary, CommandSent sent = CommandSent::NOTHING)
      : summary(summary), sent(sent) {}
  TaskCompletion summary;
  CommandSent sent;
};

using CommandCallbackT = std::function<void(const ICommandTaskResult&)>;

// Any one command object.
using CommandObject = std::variant<ControlRelayOutputBlock, AnalogOutputInt32, AnalogOutputInt16, AnalogOutputFloat32,
                                   AnalogOutputDouble64>;

// How a command is carried out.
enum class OperateType : uint8_t {
  DIRECT_OPERATE,         // DIRECT_OPERATE (0x05), answered by the echo
  SELECT_BEFORE_OPERATE,  // SELECT (0x03), then OPERATE (0x04) once every point is selected
  DIRECT_OPERATE_NO_ACK,  // DIRECT_OPERATE_NR (0x06): no answer; succeeds once sent, points stay INIT
};

// A command handed to a master. Withdraw() stops a command that has not left yet: it then never
// leaves and its callback never runs. A command already sent runs its course.
class ICommandHandle {
 public:
  virtual ~ICommandHandle() = default;
  // Safe from any thread. True when the command was withdrawn unsent (or was already withdrawn);
  // false when it was sent or had already ended.
  virtual bool Withdraw() = 0;
};

}  // namespace dnp3
