#pragma once
// Command objects, command results and the command completion callback.
#include <cstdint>
#include <functional>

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

// The outcome of a command task: a summary and one item per commanded point, in request order.
class ICommandTaskResult : public ICollection<CommandPointResult> {
 public:
  explicit ICommandTaskResult(TaskCompletion summary) : summary(summary) {}
  TaskCompletion summary;
};

using CommandCallbackT = std::function<void(const ICommandTaskResult&)>;

}  // namespace dnp3
