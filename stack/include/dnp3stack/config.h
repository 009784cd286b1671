// SPDX-License-Identifier: Apache-2.0
#pragma once
// Configuration types of channels, masters and tasks.
#include <cstdint>
#include <memory>
#include <string>

#include "dnp3stack/enums.h"

namespace dnp3 {

class TimeDuration {
 public:
  TimeDuration() = default;
  static TimeDuration Milliseconds(int64_t ms) { return TimeDuration(ms); }
  static TimeDuration Seconds(int64_t s) { return TimeDuration(s * 1000); }
  static TimeDuration Minutes(int64_t m) { return TimeDuration(m * 60 * 1000); }
  static TimeDuration Max() { return TimeDuration(INT64_MAX / 2); }
  int64_t GetMilliseconds() const { return ms; }
  bool operator==(const TimeDuration&) const = default;

 private:
  explicit TimeDuration(int64_t ms) : ms(ms) {}
  int64_t ms = 0;
};

// Reconnect policy of a channel: exponential backoff from minOpenRetry to maxOpenRetry between
// failed attempts. A refused connect fails, and so does a connection that closes within one second
// or before a valid frame arrived, or that a master ends because its keep-alive went unanswered:
// the next attempt waits the current delay, which then doubles. After a connection that worked
// closes, the next attempt waits reconnectDelay and the backoff starts again at minOpenRetry.
struct ChannelRetry {
  TimeDuration minOpenRetry = TimeDuration::Seconds(1);
  TimeDuration maxOpenRetry = TimeDuration::Seconds(60);
  TimeDuration reconnectDelay = TimeDuration::Milliseconds(0);
  static ChannelRetry Default() { return ChannelRetry{}; }
};

// A serial line: the device and its settings. `turnaroundMs` is the quiet time after the last byte
// received before the master sends (slow RS-485 converters need one to switch direction).
enum class Parity : uint8_t { None, Even, Odd };
enum class FlowControl : uint8_t { None, Hardware, Software };
struct SerialSettings {
  std::string deviceName;
  uint32_t baud = 9600;
  uint8_t dataBits = 8;
  Parity parity = Parity::None;
  uint8_t stopBits = 1;  // 1 or 2
  FlowControl flowType = FlowControl::None;
  uint32_t turnaroundMs = 0;
  bool operator==(const SerialSettings&) const = default;
};

struct ClassField {
  static constexpr uint8_t CLASS_0 = 0x01;
  static constexpr uint8_t CLASS_1 = 0x02;
  static constexpr uint8_t CLASS_2 = 0x04;
  static constexpr uint8_t CLASS_3 = 0x08;
  static constexpr uint8_t EVENT_CLASSES = 0x0E;
  static constexpr uint8_t ALL_CLASSES = 0x0F;

  ClassField() = default;
  explicit ClassField(uint8_t mask) : bitfield(mask & ALL_CLASSES) {}
  static ClassField None() { return ClassField(0); }
  static ClassField AllClasses() { return ClassField(ALL_CLASSES); }
  static ClassField AllEventClasses() { return ClassField(EVENT_CLASSES); }
  bool HasClass(uint8_t cls) const { return (bitfield & cls) != 0; }

  uint8_t bitfield = 0;
};

struct GroupVariationID {
  GroupVariationID() = default;
  GroupVariationID(uint8_t group, uint8_t variation) : group(group), variation(variation) {}
  uint8_t group = 0;
  uint8_t variation = 0;
};

struct TaskId {
  static TaskId Undefined() { return TaskId{}; }
  static TaskId Defined(int32_t id) { return TaskId{id}; }
  bool IsDefined() const { return id >= 0; }
  int32_t id = -1;
};

class ITaskCallback {
 public:
  virtual ~ITaskCallback() = default;
  virtual void OnStart() {}
  virtual void OnComplete(TaskCompletion) {}
  virtual void OnDestroyed() {}
};

struct TaskConfig {
  static TaskConfig Default() { return TaskConfig{}; }
  static TaskConfig With(std::shared_ptr<ITaskCallback> callback) { return TaskConfig{TaskId{}, std::move(callback)}; }
  TaskId taskId;
  std::shared_ptr<ITaskCallback> pCallback;
};

// How a master sets an outstation's clock. NonLAN measures the link delay first (DELAY_MEASURE) and
// corrects for it; LAN has the outstation record the time the request arrived (RECORD_CURRENT_TIME);
// Write only writes the master's clock, for devices with neither function.
enum class TimeSyncMode : uint8_t { None = 0, NonLAN = 1, LAN = 2, Write = 3 };
enum class IndexQualifierMode : uint8_t { allow_one_byte = 0, always_two_bytes = 1 };

struct MasterParams {
  TimeDuration responseTimeout = TimeDuration::Seconds(5);
  TimeSyncMode timeSyncMode = TimeSyncMode::None;
  bool disableUnsolOnStartup = true;
  bool ignoreRestartIIN = false;
  ClassField unsolClassMask = ClassField::AllEventClasses();
  ClassField startupIntegrityClassMask = ClassField::AllClasses();
  bool integrityOnEventOverflowIIN = true;
  ClassField eventScanOnEventsAvailableClassMask = ClassField::None();
  TimeDuration taskRetryPeriod = TimeDuration::Seconds(5);
  TimeDuration maxTaskRetryPeriod = TimeDuration::Seconds(60);
  TimeDuration taskStartTimeout = TimeDuration::Seconds(10);
  uint32_t maxTxFragSize = 2048;
  uint32_t maxRxFragSize = 2048;
  IndexQualifierMode controlQualifierMode = IndexQualifierMode::always_two_bytes;
};

struct LinkConfig {
  bool IsMaster = true;
  bool UseConfirms = false;
  uint32_t NumRetry = 0;
  uint16_t LocalAddr = 1;
  uint16_t RemoteAddr = 1024;
  TimeDuration Timeout = TimeDuration::Seconds(1);
  TimeDuration KeepAliveTimeout = TimeDuration::Seconds(60);
};

struct MasterStackConfig {
  MasterParams master;
  LinkConfig link;
};

}  // namespace dnp3
