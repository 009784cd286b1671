// SPDX-License-Identifier: Apache-2.0
// Fixed text names of the public enumerations and the byte-to-enum mappings behind them.
#include "dnp3stack/enums.h"

#include <cstddef>

namespace dnp3 {

// Converts the public enumerations to fixed texts and raw bytes to enumerators. The text functions
// return string literals and give unlisted values a fallback name, so their result is never null.
// Command states and statuses go through constexpr tables searched by name_in, the others through
// switches. The byte mappings let through only values they know and turn the rest into an
// undefined or indeterminate enumerator, so a caller can pass a received byte straight in and
// print the result.
const char* ChannelStateToString(ChannelState state) {
  switch (state) {
    case ChannelState::CLOSED: return "CLOSED";
    case ChannelState::OPENING: return "OPENING";
    case ChannelState::OPEN: return "OPEN";
    default: return "SHUTDOWN";
  }
}

// The texts are not uniform: some are single tokens such as timed_out, others are phrases with
// spaces such as "unknown CA". Code that compares them has to match each spelling exactly.
const char* ChannelErrorKindToString(ChannelErrorKind kind) {
  switch (kind) {
    case ChannelErrorKind::REFUSED: return "refused";
    case ChannelErrorKind::TIMED_OUT: return "timed_out";
    case ChannelErrorKind::CLOSED_BY_PEER: return "closed_by_peer";
    case ChannelErrorKind::EXPIRED: return "expired";
    case ChannelErrorKind::UNKNOWN_CA: return "unknown CA";
    case ChannelErrorKind::NAME_MISMATCH: return "name mismatch";
    case ChannelErrorKind::REVOKED: return "revoked";
    case ChannelErrorKind::CERTIFICATE_REJECTED: return "certificate rejected";
    case ChannelErrorKind::REFUSED_BY_OUTSTATION: return "refused by the outstation";
    default: return "protocol";
  }
}

namespace {

// One row of a name table. Both members are plain values, so the tables below can be constexpr and
// are ready before any code runs.
template <class E>
struct Named {
  E value;
  const char* name;
};

// The first name listed for `value`, or `fallback` for a value the table does not hold.
template <class E, size_t N>
constexpr const char* name_in(const Named<E> (&table)[N], E value, const char* fallback) {
  // A linear search is enough for tables this short, and it puts no demand on the order of the
  // rows.
  for (const auto& entry : table)
    if (entry.value == value) return entry.name;
  return fallback;
}

constexpr Named<CommandPointState> POINT_STATES[] = {
    {CommandPointState::INIT, "INIT"},
    {CommandPointState::SELECT_SUCCESS, "SELECT_SUCCESS"},
    {CommandPointState::SELECT_MISMATCH, "SELECT_MISMATCH"},
    {CommandPointState::SELECT_FAIL, "SELECT_FAIL"},
    {CommandPointState::OPERATE_FAIL, "OPERATE_FAIL"},
    {CommandPointState::SUCCESS, "SUCCESS"},
};

// Used in both directions, by CommandStatusToString and CommandStatusFromString, so one new row
// serves both. Names have to stay unique, because the reverse search stops at the first match.
// UNDEFINED has its own row, although the fallback text is the same, so that its name can be
// turned back into a status.
constexpr Named<CommandStatus> COMMAND_STATUSES[] = {
    {CommandStatus::SUCCESS, "SUCCESS"},
    {CommandStatus::TIMEOUT, "TIMEOUT"},
    {CommandStatus::NO_SELECT, "NO_SELECT"},
    {CommandStatus::FORMAT_ERROR, "FORMAT_ERROR"},
    {CommandStatus::NOT_SUPPORTED, "NOT_SUPPORTED"},
    {CommandStatus::ALREADY_ACTIVE, "ALREADY_ACTIVE"},
    {CommandStatus::HARDWARE_ERROR, "HARDWARE_ERROR"},
    {CommandStatus::LOCAL, "LOCAL"},
    {CommandStatus::TOO_MANY_OPS, "TOO_MANY_OPS"},
    {CommandStatus::NOT_AUTHORIZED, "NOT_AUTHORIZED"},
    {CommandStatus::AUTOMATION_INHIBIT, "AUTOMATION_INHIBIT"},
    {CommandStatus::PROCESSING_LIMITED, "PROCESSING_LIMITED"},
    {CommandStatus::OUT_OF_RANGE, "OUT_OF_RANGE"},
    {CommandStatus::DOWNSTREAM_LOCAL, "DOWNSTREAM_LOCAL"},
    {CommandStatus::ALREADY_COMPLETE, "ALREADY_COMPLETE"},
    {CommandStatus::BLOCKED, "BLOCKED"},
    {CommandStatus::CANCELLED, "CANCELLED"},
    {CommandStatus::BLOCKED_OTHER_MASTER, "BLOCKED_OTHER_MASTER"},
    {CommandStatus::DOWNSTREAM_FAIL, "DOWNSTREAM_FAIL"},
    {CommandStatus::NON_PARTICIPATING, "NON_PARTICIPATING"},
    {CommandStatus::UNDEFINED, "UNDEFINED"},
};

}  // namespace

const char* CommandPointStateToString(CommandPointState state) { return name_in(POINT_STATES, state, "UNDEFINED"); }

// A status without a row gets the same text as UNDEFINED itself, so the two cannot be told apart
// in the output.
const char* CommandStatusToString(CommandStatus status) { return name_in(COMMAND_STATUSES, status, "UNDEFINED"); }

// Compares the whole text and its case: "SUCCESS" is found, while "success" and an empty name give
// nullopt. The name "UNDEFINED" gives the UNDEFINED status, not nullopt, so callers can tell a
// known name from a wrong one.
std::optional<CommandStatus> CommandStatusFromString(std::string_view name) {
  for (const auto& entry : COMMAND_STATUSES)
    if (name == entry.name) return entry.value;
  return std::nullopt;
}

const char* TaskCompletionToString(TaskCompletion result) {
  switch (result) {
    case TaskCompletion::SUCCESS: return "SUCCESS";
    case TaskCompletion::FAILURE_BAD_RESPONSE: return "FAILURE_BAD_RESPONSE";
    case TaskCompletion::FAILURE_RESPONSE_TIMEOUT: return "FAILURE_RESPONSE_TIMEOUT";
    case TaskCompletion::FAILURE_START_TIMEOUT: return "FAILURE_START_TIMEOUT";
    case TaskCompletion::FAILURE_MESSAGE_FORMAT_ERROR: return "FAILURE_MESSAGE_FORMAT_ERROR";
    // Covers FAILURE_NO_COMMS and also whatever result has no case above, so a new enumerator
    // would be printed as a communication failure until it gets its own line.
    default: return "FAILURE_NO_COMMS";
  }
}

const char* DoubleBitToString(DoubleBit state) {
  switch (state) {
    case DoubleBit::INTERMEDIATE: return "INTERMEDIATE";
    case DoubleBit::DETERMINED_OFF: return "DETERMINED_OFF";
    case DoubleBit::DETERMINED_ON: return "DETERMINED_ON";
    // Stands for INDETERMINATE and for values outside the enumeration, the same fallback that
    // DoubleBitFromType uses.
    default: return "INDETERMINATE";
  }
}

const char* ControlCodeToString(ControlCode code) {
  switch (code) {
    case ControlCode::NUL: return "NUL";
    case ControlCode::NUL_CANCEL: return "NUL_CANCEL";
    case ControlCode::PULSE_ON: return "PULSE_ON";
    case ControlCode::PULSE_ON_CANCEL: return "PULSE_ON_CANCEL";
    case ControlCode::PULSE_OFF: return "PULSE_OFF";
    case ControlCode::PULSE_OFF_CANCEL: return "PULSE_OFF_CANCEL";
    case ControlCode::LATCH_ON: return "LATCH_ON";
    case ControlCode::LATCH_ON_CANCEL: return "LATCH_ON_CANCEL";
    case ControlCode::LATCH_OFF: return "LATCH_OFF";
    case ControlCode::LATCH_OFF_CANCEL: return "LATCH_OFF_CANCEL";
    case ControlCode::CLOSE_PULSE_ON: return "CLOSE_PULSE_ON";
    case ControlCode::CLOSE_PULSE_ON_CANCEL: return "CLOSE_PULSE_ON_CANCEL";
    case ControlCode::TRIP_PULSE_ON: return "TRIP_PULSE_ON";
    case ControlCode::TRIP_PULSE_ON_CANCEL: return "TRIP_PULSE_ON_CANCEL";
    default: return "UNDEFINED";
  }
}

// Gives a description for people, not the enumerator's name, so the text cannot be used to find
// the enumerator again by name.
const char* QualifierCodeToString(QualifierCode code) {
  switch (code) {
    case QualifierCode::UINT8_START_STOP: return "8-bit start stop";
    case QualifierCode::UINT16_START_STOP: return "16-bit start stop";
    case QualifierCode::ALL_OBJECTS: return "all objects";
    case QualifierCode::UINT8_CNT: return "8-bit count";
    case QualifierCode::UINT16_CNT: return "16-bit count";
    case QualifierCode::UINT8_CNT_UINT8_INDEX: return "8-bit count and prefix";
    case QualifierCode::UINT16_CNT_UINT16_INDEX: return "16-bit count and prefix";
    case QualifierCode::UINT16_FREE_FORMAT: return "16-bit free format";
    default: return "unknown";
  }
}

const char* IntervalUnitsToString(IntervalUnits units) {
  switch (units) {
    case IntervalUnits::NoRepeat: return "NoRepeat";
    case IntervalUnits::Milliseconds: return "Milliseconds";
    case IntervalUnits::Seconds: return "Seconds";
    case IntervalUnits::Minutes: return "Minutes";
    case IntervalUnits::Hours: return "Hours";
    case IntervalUnits::Days: return "Days";
    case IntervalUnits::Weeks: return "Weeks";
    case IntervalUnits::Months7: return "Months7";
    case IntervalUnits::Months8: return "Months8";
    case IntervalUnits::Months9: return "Months9";
    case IntervalUnits::Seasons: return "Seasons";
    default: return "Undefined";
  }
}

const char* MasterTaskTypeToString(MasterTaskType type) {
  switch (type) {
    case MasterTaskType::CLEAR_RESTART: return "CLEAR_RESTART";
    case MasterTaskType::DISABLE_UNSOLICITED: return "DISABLE_UNSOLICITED";
    case MasterTaskType::ASSIGN_CLASS: return "ASSIGN_CLASS";
    case MasterTaskType::STARTUP_INTEGRITY_POLL: return "STARTUP_INTEGRITY_POLL";
    case MasterTaskType::NON_LAN_TIME_SYNC: return "NON_LAN_TIME_SYNC";
    case MasterTaskType::LAN_TIME_SYNC: return "LAN_TIME_SYNC";
    case MasterTaskType::ENABLE_UNSOLICITED: return "ENABLE_UNSOLICITED";
    case MasterTaskType::AUTO_EVENT_SCAN: return "AUTO_EVENT_SCAN";
    case MasterTaskType::USER_TASK: return "USER_TASK";
    default: return "UNDEFINED";
  }
}

const char* LinkStatusToString(LinkStatus status) {
  switch (status) {
    case LinkStatus::UNRESET: return "UNRESET";
    case LinkStatus::RESET: return "RESET";
    default: return "UNDEFINED";
  }
}

// The first comparison takes every value up to DOWNSTREAM_FAIL, so it relies on the enumerators up
// to there being numbered without gaps. NON_PARTICIPATING is tested separately because it lies
// outside that run. A status added between the two would need its own test here, or it would
// arrive as UNDEFINED.
CommandStatus CommandStatusFromType(uint8_t raw) {
  // The whole byte counts: a set bit 7 is not a status this stack knows.
  if (raw <= static_cast<uint8_t>(CommandStatus::DOWNSTREAM_FAIL) ||
      raw == static_cast<uint8_t>(CommandStatus::NON_PARTICIPATING)) {
    return static_cast<CommandStatus>(raw);
  }
  return CommandStatus::UNDEFINED;
}

// Expects the state alone, as 0 to 2, not a whole flags byte. A flags byte of 0x81 is 129, which
// is above 2 and would give INDETERMINATE whatever state its upper bits hold.
DoubleBit DoubleBitFromType(uint8_t raw) { return raw <= 2 ? static_cast<DoubleBit>(raw) : DoubleBit::INDETERMINATE; }

ControlCode ControlCodeFromType(uint8_t raw) {
  // The accepted bytes form pairs that differ by 0x20, such as 0x41 and 0x61. The whole byte is
  // compared and no bit is masked off, so 0x43 becomes UNDEFINED even though 0x03 and 0x41 are
  // both known.
  switch (raw) {
    case 0x00:
    case 0x20:
    case 0x01:
    case 0x21:
    case 0x02:
    case 0x22:
    case 0x03:
    case 0x23:
    case 0x04:
    case 0x24:
    case 0x41:
    case 0x61:
    case 0x81:
    case 0xA1: return static_cast<ControlCode>(raw);
    default: return ControlCode::UNDEFINED;
  }
}

// Lists the bytes one by one because they are scattered; a range test up to 0x5B would also admit
// values such as 0x09. A qualifier accepted here can still be refused by ObjectHeaderSpec::valid,
// which handles fewer of them.
QualifierCode QualifierCodeFromType(uint8_t raw) {
  switch (raw) {
    case 0x00:
    case 0x01:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x17:
    case 0x28:
    case 0x5B: return static_cast<QualifierCode>(raw);
    default: return QualifierCode::UNDEFINED;
  }
}

// A single upper bound is enough only while the units are numbered without gaps up to Seasons. A
// unit added after Seasons needs this bound moved, or it will read as Undefined.
IntervalUnits IntervalUnitsFromType(uint8_t raw) {
  return raw <= static_cast<uint8_t>(IntervalUnits::Seasons) ? static_cast<IntervalUnits>(raw)
                                                             : IntervalUnits::Undefined;
}

}  // namespace dnp3
