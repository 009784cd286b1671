/*
 * Fixes the numbers of the stack's states, outcomes and wire codes, and declares the conversions
 * around them. Data crosses it in two directions: the FromType functions turn raw protocol bytes
 * into enum values, and the ToString functions turn enum values into text. Channel states, link
 * states, task types and task outcomes reach the application through the callbacks of
 * IChannelListener and IMasterApplication. Nothing here holds state, so the conversions need no
 * order of calls.
 */
#pragma once
// Enumerations of the DNP3 stack's public interface and their fixed text names.
#include <cstdint>

namespace dnp3 {

enum class ChannelState : uint8_t { CLOSED = 0, OPENING = 1, OPEN = 2, SHUTDOWN = 3 };

// Zero means that nothing has been decided yet, whereas zero is SUCCESS in CommandStatus and
// TaskCompletion. A test against 0 therefore cannot be carried over from one of these enums to
// another.
enum class CommandPointState : uint8_t {
  INIT = 0,
  SELECT_SUCCESS = 1,
  SELECT_MISMATCH = 2,
  SELECT_FAIL = 3,
  OPERATE_FAIL = 4,
  SUCCESS = 5
};

// The wire status byte of a command object.
enum class CommandStatus : uint8_t {
  SUCCESS = 0,
  TIMEOUT = 1,
  NO_SELECT = 2,
  FORMAT_ERROR = 3,
  NOT_SUPPORTED = 4,
  ALREADY_ACTIVE = 5,
  HARDWARE_ERROR = 6,
  LOCAL = 7,
  TOO_MANY_OPS = 8,
  NOT_AUTHORIZED = 9,
  AUTOMATION_INHIBIT = 10,
  PROCESSING_LIMITED = 11,
  OUT_OF_RANGE = 12,
  DOWNSTREAM_LOCAL = 13,
  ALREADY_COMPLETE = 14,
  BLOCKED = 15,
  CANCELLED = 16,
  BLOCKED_OTHER_MASTER = 17,
  DOWNSTREAM_FAIL = 18,
  NON_PARTICIPATING = 126,
  UNDEFINED = 127
};

enum class TaskCompletion : uint8_t {
  SUCCESS = 0,
  FAILURE_BAD_RESPONSE = 1,
  FAILURE_RESPONSE_TIMEOUT = 2,
  FAILURE_START_TIMEOUT = 3,
  FAILURE_MESSAGE_FORMAT_ERROR = 4,
  FAILURE_NO_COMMS = 255
};

enum class TimestampMode : uint8_t { INVALID = 0, SYNCHRONIZED = 1, UNSYNCHRONIZED = 2 };

enum class DoubleBit : uint8_t { INTERMEDIATE = 0, DETERMINED_OFF = 1, DETERMINED_ON = 2, INDETERMINATE = 3 };

// Adding bit 0x20 to a code gives its _CANCEL twin: LATCH_ON is 0x03 and LATCH_ON_CANCEL is 0x03 |
// 0x20 = 0x23.
enum class ControlCode : uint8_t {
  NUL = 0x00,
  NUL_CANCEL = 0x20,
  PULSE_ON = 0x01,
  PULSE_ON_CANCEL = 0x21,
  PULSE_OFF = 0x02,
  PULSE_OFF_CANCEL = 0x22,
  LATCH_ON = 0x03,
  LATCH_ON_CANCEL = 0x23,
  LATCH_OFF = 0x04,
  LATCH_OFF_CANCEL = 0x24,
  CLOSE_PULSE_ON = 0x41,
  CLOSE_PULSE_ON_CANCEL = 0x61,
  TRIP_PULSE_ON = 0x81,
  TRIP_PULSE_ON_CANCEL = 0xA1,
  UNDEFINED = 0xFF
};

enum class QualifierCode : uint8_t {
  UINT8_START_STOP = 0x00,
  UINT16_START_STOP = 0x01,
  ALL_OBJECTS = 0x06,
  UINT8_CNT = 0x07,
  UINT16_CNT = 0x08,
  UINT8_CNT_UINT8_INDEX = 0x17,
  UINT16_CNT_UINT16_INDEX = 0x28,
  UINT16_FREE_FORMAT = 0x5B,
  UNDEFINED = 0xFF
};

// Value = group * 256 + variation; the named values are those the stack knows, UNKNOWN otherwise.
// GroupVariationFromType() maps a (group, variation) pair onto this enum.
enum class GroupVariation : uint16_t {
  // By the value rule this number would be group 255, variation 255, so that pair cannot be given
  // a name of its own.
  UNKNOWN = 0xFFFF
  // Named enumerators GroupGVarV are added by the codec (value = g * 256 + v).
};

enum class IntervalUnits : uint8_t {
  NoRepeat = 0,
  Milliseconds = 1,
  Seconds = 2,
  Minutes = 3,
  Hours = 4,
  Days = 5,
  Weeks = 6,
  Months7 = 7,
  Months8 = 8,
  Months9 = 9,
  Seasons = 10,
  Undefined = 0x7F
};

enum class MasterTaskType : uint8_t {
  CLEAR_RESTART = 0,
  DISABLE_UNSOLICITED = 1,
  ASSIGN_CLASS = 2,
  STARTUP_INTEGRITY_POLL = 3,
  NON_LAN_TIME_SYNC = 4,
  LAN_TIME_SYNC = 5,
  ENABLE_UNSOLICITED = 6,
  AUTO_EVENT_SCAN = 7,
  USER_TASK = 8
};

enum class LinkStatus : uint8_t { UNRESET = 0, RESET = 1 };

const char* ChannelStateToString(ChannelState state);
const char* CommandPointStateToString(CommandPointState state);
const char* CommandStatusToString(CommandStatus status);
const char* TaskCompletionToString(TaskCompletion result);
const char* DoubleBitToString(DoubleBit state);
const char* ControlCodeToString(ControlCode code);
const char* QualifierCodeToString(QualifierCode code);
const char* GroupVariationToString(GroupVariation gv);
const char* IntervalUnitsToString(IntervalUnits units);
const char* MasterTaskTypeToString(MasterTaskType type);
const char* LinkStatusToString(LinkStatus status);

CommandStatus CommandStatusFromType(uint8_t raw);
DoubleBit DoubleBitFromType(uint8_t raw);
ControlCode ControlCodeFromType(uint8_t raw);
QualifierCode QualifierCodeFromType(uint8_t raw);
IntervalUnits IntervalUnitsFromType(uint8_t raw);
// Group and variation are separate bytes on the wire. Group 30, variation 5 corresponds to 30 *
// 256 + 5 = 7685, which is 0x1E05.
GroupVariation GroupVariationFromType(uint8_t group, uint8_t variation);

}  // namespace dnp3
