// SPDX-License-Identifier: Apache-2.0
#pragma once
// Enumerations of the DNP3 stack's public interface and their fixed text names.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dnp3 {

// Gives the public headers of the stack a shared vocabulary of small enums and the functions that
// convert them. Octets from the wire become enum values through the FromType functions, and the
// ToString functions turn values into text for logs and callers. Types such as CommandStatus,
// ControlCode, QualifierCode and GroupVariation carry the protocol's own numbers, so renumbering a
// member changes what is exchanged with an outstation. Others, such as ChannelState and
// MasterTaskType, describe the stack itself and reach the application through its listener
// interfaces.
enum class ChannelState : uint8_t { CLOSED = 0, OPENING = 1, OPEN = 2, SHUTDOWN = 3 };

// Why a channel's attempt to connect failed, or its connection ended: the TCP outcomes, then the
// kinds of a failed TLS handshake (REFUSED_BY_OUTSTATION: the outstation sent an alert, during the
// handshake or after it).
enum class ChannelErrorKind : uint8_t {
  REFUSED = 0,
  TIMED_OUT = 1,
  CLOSED_BY_PEER = 2,
  EXPIRED = 3,
  UNKNOWN_CA = 4,
  NAME_MISMATCH = 5,
  REVOKED = 6,
  CERTIFICATE_REJECTED = 7,
  REFUSED_BY_OUTSTATION = 8,
  PROTOCOL = 9,
};
// One more than the last kind (PROTOCOL = 9), so an array of this size can be indexed by kind as
// long as the values run from 0 without gaps. Adding a kind means raising this too.
inline constexpr size_t CHANNEL_ERROR_KINDS = 10;

// SUCCESS is 5 here but 0 in CommandStatus and TaskCompletion, so the three must not be cast into
// one another. Zero is INIT, which keeps a zeroed state from reading as a success.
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
  // Values 19 to 125 have no name, so a table indexed by status has to allow for the gap.
  NON_PARTICIPATING = 126,
  UNDEFINED = 127
};

// Tells how the exchange ended, not whether the outstation agreed: a file request can end in
// SUCCESS with FILE_NOT_FOUND as its status, which is why FileResult::ok() checks both.
enum class TaskCompletion : uint8_t {
  SUCCESS = 0,
  FAILURE_BAD_RESPONSE = 1,
  FAILURE_RESPONSE_TIMEOUT = 2,
  FAILURE_START_TIMEOUT = 3,
  FAILURE_MESSAGE_FORMAT_ERROR = 4,
  // The initial summary of TimeSyncResult and RestartResult, so a result left unfilled reads as a
  // failure.
  FAILURE_NO_COMMS = 255
};

enum class TimestampMode : uint8_t { INVALID = 0, SYNCHRONIZED = 1, UNSYNCHRONIZED = 2 };

// The four states use up two bits, so the mask with 3 in EventRecord::doubleBit() leaves a named
// state: a value of 2.0 gives DETERMINED_ON.
enum class DoubleBit : uint8_t { INTERMEDIATE = 0, DETERMINED_OFF = 1, DETERMINED_ON = 2, INDETERMINATE = 3 };

// The octet combines bit fields: the low four bits hold the operation, 0x20 is the cancel bit, and
// 0x40 (close) or 0x80 (trip) selects the relay. CLOSE_PULSE_ON_CANCEL is 0x40 + 0x20 + 0x01 =
// 0x61.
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

// The high hex digit tells what precedes each object, the low one how the range is given. In 0x28,
// 2 means a two-octet index before each object and 8 a two-octet count.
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
// GroupVariationFromType() maps a (group, variation) pair onto this enum; octet strings
// (groups 110..113) of any variation map to their Var0 value.
enum class GroupVariation : uint16_t {
  // In a read request, variation 0 leaves the choice of variation to the outstation.
  Group1Var0 = 0x0100,
  Group1Var1 = 0x0101,
  Group1Var2 = 0x0102,
  Group2Var0 = 0x0200,
  Group2Var1 = 0x0201,
  Group2Var2 = 0x0202,
  Group2Var3 = 0x0203,
  Group3Var0 = 0x0300,
  Group3Var1 = 0x0301,
  Group3Var2 = 0x0302,
  Group4Var0 = 0x0400,
  Group4Var1 = 0x0401,
  Group4Var2 = 0x0402,
  Group4Var3 = 0x0403,
  Group10Var0 = 0x0A00,
  Group10Var1 = 0x0A01,
  Group10Var2 = 0x0A02,
  Group11Var0 = 0x0B00,
  Group11Var1 = 0x0B01,
  Group11Var2 = 0x0B02,
  Group12Var0 = 0x0C00,
  Group12Var1 = 0x0C01,
  Group13Var1 = 0x0D01,
  Group13Var2 = 0x0D02,
  Group20Var0 = 0x1400,
  Group20Var1 = 0x1401,
  Group20Var2 = 0x1402,
  Group20Var5 = 0x1405,
  Group20Var6 = 0x1406,
  Group21Var0 = 0x1500,
  Group21Var1 = 0x1501,
  Group21Var2 = 0x1502,
  Group21Var5 = 0x1505,
  Group21Var6 = 0x1506,
  Group21Var9 = 0x1509,
  // The variation is decimal in the name and hex in the value: 21 * 256 + 10 = 5386 = 0x150A.
  Group21Var10 = 0x150A,
  Group22Var0 = 0x1600,
  Group22Var1 = 0x1601,
  Group22Var2 = 0x1602,
  Group22Var5 = 0x1605,
  Group22Var6 = 0x1606,
  Group23Var0 = 0x1700,
  Group23Var1 = 0x1701,
  Group23Var2 = 0x1702,
  Group23Var5 = 0x1705,
  Group23Var6 = 0x1706,
  Group30Var0 = 0x1E00,
  Group30Var1 = 0x1E01,
  Group30Var2 = 0x1E02,
  Group30Var3 = 0x1E03,
  Group30Var4 = 0x1E04,
  Group30Var5 = 0x1E05,
  Group30Var6 = 0x1E06,
  Group32Var0 = 0x2000,
  Group32Var1 = 0x2001,
  Group32Var2 = 0x2002,
  Group32Var3 = 0x2003,
  Group32Var4 = 0x2004,
  Group32Var5 = 0x2005,
  Group32Var6 = 0x2006,
  Group32Var7 = 0x2007,
  Group32Var8 = 0x2008,
  Group40Var0 = 0x2800,
  Group40Var1 = 0x2801,
  Group40Var2 = 0x2802,
  Group40Var3 = 0x2803,
  Group40Var4 = 0x2804,
  Group41Var0 = 0x2900,
  Group41Var1 = 0x2901,
  Group41Var2 = 0x2902,
  Group41Var3 = 0x2903,
  Group41Var4 = 0x2904,
  Group42Var0 = 0x2A00,
  Group42Var1 = 0x2A01,
  Group42Var2 = 0x2A02,
  Group42Var3 = 0x2A03,
  Group42Var4 = 0x2A04,
  Group42Var5 = 0x2A05,
  Group42Var6 = 0x2A06,
  Group42Var7 = 0x2A07,
  Group42Var8 = 0x2A08,
  Group43Var1 = 0x2B01,
  Group43Var2 = 0x2B02,
  Group43Var3 = 0x2B03,
  Group43Var4 = 0x2B04,
  Group43Var5 = 0x2B05,
  Group43Var6 = 0x2B06,
  Group43Var7 = 0x2B07,
  Group43Var8 = 0x2B08,
  Group50Var1 = 0x3201,
  Group50Var3 = 0x3203,
  Group50Var4 = 0x3204,
  Group51Var1 = 0x3301,
  Group51Var2 = 0x3302,
  Group52Var1 = 0x3401,
  Group52Var2 = 0x3402,
  Group60Var1 = 0x3C01,
  Group60Var2 = 0x3C02,
  Group60Var3 = 0x3C03,
  Group60Var4 = 0x3C04,
  Group70Var1 = 0x4601,
  Group70Var2 = 0x4602,
  Group70Var3 = 0x4603,
  Group70Var4 = 0x4604,
  Group70Var5 = 0x4605,
  Group70Var6 = 0x4606,
  Group70Var7 = 0x4607,
  Group70Var8 = 0x4608,
  Group80Var1 = 0x5001,
  // An octet string's variation is its length, so this value alone does not tell it: g110v5 maps
  // to 0x6E00, and the 5 must be kept separately.
  Group110Var0 = 0x6E00,
  Group111Var0 = 0x6F00,
  Group112Var0 = 0x7000,
  Group113Var0 = 0x7100,
  Group120Var1 = 0x7801,
  Group120Var2 = 0x7802,
  Group120Var3 = 0x7803,
  Group120Var4 = 0x7804,
  Group120Var5 = 0x7805,
  Group120Var6 = 0x7806,
  Group120Var7 = 0x7807,
  Group120Var8 = 0x7808,
  Group120Var9 = 0x7809,
  Group120Var10 = 0x780A,
  Group120Var11 = 0x780B,
  Group120Var12 = 0x780C,
  Group120Var13 = 0x780D,
  Group120Var14 = 0x780E,
  Group120Var15 = 0x780F,
  Group121Var0 = 0x7900,
  Group121Var1 = 0x7901,
  Group122Var0 = 0x7A00,
  Group122Var1 = 0x7A01,
  Group122Var2 = 0x7A02,
  UNKNOWN = 0xFFFF
};

enum class IntervalUnits : uint8_t {
  NoRepeat = 0,
  Milliseconds = 1,
  Seconds = 2,
  Minutes = 3,
  Hours = 4,
  Days = 5,
  Weeks = 6,
  // The digit is the wire value: three codes count months and differ in how the day within the
  // month is chosen.
  Months7 = 7,
  Months8 = 8,
  Months9 = 9,
  Seasons = 10,
  Undefined = 0x7F
};

// Passed to IMasterApplication when a task starts and, within TaskInfo, when it completes. The
// time syncs are separate types because only the non-LAN method measures a link delay.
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

// Belongs to the link layer and is reported by IMasterApplication::OnStateChange; the connection's
// ChannelState goes to the IChannelListener method of the same name.
enum class LinkStatus : uint8_t { UNRESET = 0, RESET = 1 };

const char* ChannelStateToString(ChannelState state);
const char* ChannelErrorKindToString(ChannelErrorKind kind);
const char* CommandPointStateToString(CommandPointState state);
// These names are also the input CommandStatusFromString accepts, so changing one changes what
// parses.
const char* CommandStatusToString(CommandStatus status);
const char* TaskCompletionToString(TaskCompletion result);
const char* DoubleBitToString(DoubleBit state);
const char* ControlCodeToString(ControlCode code);
const char* QualifierCodeToString(QualifierCode code);
const char* GroupVariationToString(GroupVariation gv);
const char* IntervalUnitsToString(IntervalUnits units);
const char* MasterTaskTypeToString(MasterTaskType type);
const char* LinkStatusToString(LinkStatus status);

// Use this rather than a cast: casting an octet such as 50 compiles but yields a status with no
// name.
CommandStatus CommandStatusFromType(uint8_t raw);
// The status CommandStatusToString names so; none for any other text.
std::optional<CommandStatus> CommandStatusFromString(std::string_view name);
DoubleBit DoubleBitFromType(uint8_t raw);
ControlCode ControlCodeFromType(uint8_t raw);
QualifierCode QualifierCodeFromType(uint8_t raw);
IntervalUnits IntervalUnitsFromType(uint8_t raw);
// Both arguments are octets, so swapping them still compiles: (30, 1) is 0x1E01, Group30Var1,
// while (1, 30) would be 0x011E, which has no name.
GroupVariation GroupVariationFromType(uint8_t group, uint8_t variation);

}  // namespace dnp3
