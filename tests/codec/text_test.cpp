// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_header.h"
#include "dnp3stack/enums.h"

using namespace dnp3;

namespace {

// E is named by the caller because it cannot be deduced; Fn is deduced from the function passed.
// The values are plain integers cast to E, so a table can also hold numbers without an enumerator.
// EXPECT_STREQ compares the characters, not the pointers.
template <class E, class Fn>
void expect_texts(Fn to_string, std::initializer_list<std::pair<int, const char*>> table) {
  for (auto [value, text] : table) EXPECT_STREQ(to_string(static_cast<E>(value)), text) << value;
}

// Beside the named values, the tables hold numbers that fall through to the default text. That
// default can be a real name: for ChannelState, 9 prints SHUTDOWN just as 3 does.
TEST(EnumText, NamesAndDefaults) {
  // The value and text pairs read as a table.
  // clang-format off
  expect_texts<ChannelState>(ChannelStateToString,
                            {{0, "CLOSED"}, {1, "OPENING"}, {2, "OPEN"}, {3, "SHUTDOWN"}, {9, "SHUTDOWN"}});
  expect_texts<CommandPointState>(CommandPointStateToString,
                                 {{0, "INIT"}, {1, "SELECT_SUCCESS"}, {2, "SELECT_MISMATCH"}, {3, "SELECT_FAIL"},
                                  {4, "OPERATE_FAIL"}, {5, "SUCCESS"}, {6, "UNDEFINED"}});
  // Names run from 0 to 18 without a gap, then 126 stands alone. Both 19 and 127, the numbers just
  // past them, print UNDEFINED.
  expect_texts<CommandStatus>(CommandStatusToString,
                             {{0, "SUCCESS"}, {1, "TIMEOUT"}, {2, "NO_SELECT"}, {3, "FORMAT_ERROR"},
                              {4, "NOT_SUPPORTED"}, {5, "ALREADY_ACTIVE"}, {6, "HARDWARE_ERROR"}, {7, "LOCAL"},
                              {8, "TOO_MANY_OPS"}, {9, "NOT_AUTHORIZED"}, {10, "AUTOMATION_INHIBIT"},
                              {11, "PROCESSING_LIMITED"}, {12, "OUT_OF_RANGE"}, {13, "DOWNSTREAM_LOCAL"},
                              {14, "ALREADY_COMPLETE"}, {15, "BLOCKED"}, {16, "CANCELLED"},
                              {17, "BLOCKED_OTHER_MASTER"}, {18, "DOWNSTREAM_FAIL"}, {19, "UNDEFINED"},
                              {126, "NON_PARTICIPATING"}, {127, "UNDEFINED"}});
  // FAILURE_NO_COMMS is also the fallback: 5, the number after FAILURE_MESSAGE_FORMAT_ERROR,
  // prints it as 255 does.
  expect_texts<TaskCompletion>(TaskCompletionToString,
                              {{0, "SUCCESS"}, {1, "FAILURE_BAD_RESPONSE"}, {2, "FAILURE_RESPONSE_TIMEOUT"},
                               {3, "FAILURE_START_TIMEOUT"}, {4, "FAILURE_MESSAGE_FORMAT_ERROR"},
                               {255, "FAILURE_NO_COMMS"}, {5, "FAILURE_NO_COMMS"}});
  expect_texts<DoubleBit>(DoubleBitToString, {{0, "INTERMEDIATE"}, {1, "DETERMINED_OFF"}, {2, "DETERMINED_ON"},
                                             {3, "INDETERMINATE"}, {4, "INDETERMINATE"}});
  // Adding 0x20 to a code adds _CANCEL to its name: 0x41 is CLOSE_PULSE_ON and 0x61 is
  // CLOSE_PULSE_ON_CANCEL. 0x40 and 0x80 turn PULSE_ON into its close and trip forms. A
  // combination without a name, such as 0x05, prints UNDEFINED.
  expect_texts<ControlCode>(ControlCodeToString,
                           {{0x00, "NUL"}, {0x20, "NUL_CANCEL"}, {0x01, "PULSE_ON"}, {0x21, "PULSE_ON_CANCEL"},
                            {0x02, "PULSE_OFF"}, {0x22, "PULSE_OFF_CANCEL"}, {0x03, "LATCH_ON"},
                            {0x23, "LATCH_ON_CANCEL"}, {0x04, "LATCH_OFF"}, {0x24, "LATCH_OFF_CANCEL"},
                            {0x41, "CLOSE_PULSE_ON"}, {0x61, "CLOSE_PULSE_ON_CANCEL"}, {0x81, "TRIP_PULSE_ON"},
                            {0xA1, "TRIP_PULSE_ON_CANCEL"}, {0xFF, "UNDEFINED"}, {0x05, "UNDEFINED"}});
  // The fallback here is lower-case "unknown"; FromTypeMappings compares against exactly that
  // word, so a change of it touches both tests.
  expect_texts<QualifierCode>(QualifierCodeToString,
                             {{0x00, "8-bit start stop"}, {0x01, "16-bit start stop"}, {0x06, "all objects"},
                              {0x07, "8-bit count"}, {0x08, "16-bit count"}, {0x17, "8-bit count and prefix"},
                              {0x28, "16-bit count and prefix"}, {0x5B, "16-bit free format"},
                              {0xFF, "unknown"}, {0x02, "unknown"}});
  expect_texts<IntervalUnits>(IntervalUnitsToString,
                             {{0, "NoRepeat"}, {1, "Milliseconds"}, {2, "Seconds"}, {3, "Minutes"}, {4, "Hours"},
                              {5, "Days"}, {6, "Weeks"}, {7, "Months7"}, {8, "Months8"}, {9, "Months9"},
                              {10, "Seasons"}, {0x7F, "Undefined"}, {11, "Undefined"}});
  expect_texts<MasterTaskType>(MasterTaskTypeToString,
                              {{0, "CLEAR_RESTART"}, {1, "DISABLE_UNSOLICITED"}, {2, "ASSIGN_CLASS"},
                               {3, "STARTUP_INTEGRITY_POLL"}, {4, "NON_LAN_TIME_SYNC"}, {5, "LAN_TIME_SYNC"},
                               {6, "ENABLE_UNSOLICITED"}, {7, "AUTO_EVENT_SCAN"}, {8, "USER_TASK"},
                               {9, "UNDEFINED"}});
  expect_texts<LinkStatus>(LinkStatusToString, {{0, "UNRESET"}, {1, "RESET"}, {2, "UNDEFINED"}});
  // clang-format on
}

// The octet is first mapped to a FunctionCode and then named, so an error in either step shows.
// The table has no gap from 0x00 to 0x22 nor from 0x80 to 0x84; 0x1F, 0x22, 0x80 and 0x84 sit next
// to named codes and must come out as UNKNOWN. The failure message prints int(raw), as a uint8_t
// would print as a character.
TEST(EnumText, FunctionCodes) {
  using app::FunctionCode;
  // clang-format off
  const std::pair<uint8_t, const char*> table[] = {
      {0x00, "CONFIRM"}, {0x01, "READ"}, {0x02, "WRITE"}, {0x03, "SELECT"}, {0x04, "OPERATE"},
      {0x05, "DIRECT_OPERATE"}, {0x06, "DIRECT_OPERATE_NR"}, {0x07, "IMMED_FREEZE"}, {0x08, "IMMED_FREEZE_NR"},
      {0x09, "FREEZE_CLEAR"}, {0x0A, "FREEZE_CLEAR_NR"}, {0x0B, "FREEZE_AT_TIME"}, {0x0C, "FREEZE_AT_TIME_NR"},
      {0x0D, "COLD_RESTART"}, {0x0E, "WARM_RESTART"}, {0x0F, "INITIALIZE_DATA"}, {0x10, "INITIALIZE_APPLICATION"},
      {0x11, "START_APPLICATION"}, {0x12, "STOP_APPLICATION"}, {0x13, "SAVE_CONFIGURATION"},
      {0x14, "ENABLE_UNSOLICITED"}, {0x15, "DISABLE_UNSOLICITED"}, {0x16, "ASSIGN_CLASS"},
      {0x17, "DELAY_MEASURE"}, {0x18, "RECORD_CURRENT_TIME"}, {0x19, "OPEN_FILE"}, {0x1A, "CLOSE_FILE"},
      {0x1B, "DELETE_FILE"}, {0x1C, "GET_FILE_INFO"}, {0x1D, "AUTHENTICATE_FILE"}, {0x1E, "ABORT_FILE"},
      {0x1F, "UNKNOWN"}, {0x20, "AUTH_REQUEST"}, {0x21, "AUTH_REQUEST_NO_ACK"}, {0x22, "UNKNOWN"},
      {0x80, "UNKNOWN"}, {0x81, "RESPONSE"}, {0x82, "UNSOLICITED_RESPONSE"}, {0x83, "AUTH_RESPONSE"},
      {0x84, "UNKNOWN"}, {0xFF, "UNKNOWN"}};
  // clang-format on
  for (auto [raw, text] : table)
    EXPECT_STREQ(app::FunctionCodeToString(app::function_code_from_type(raw)), text) << int(raw);
}

TEST(EnumText, FromTypeMappings) {
  // Tries the 256 values an octet can have. The counter is an int because a uint8_t would wrap
  // from 255 to 0 and the loop would never end.
  for (int raw = 0; raw < 256; ++raw) {
    const auto b = static_cast<uint8_t>(raw);
    // Names exist for 0 to 18 and for 126. The rest, 127 included, must collapse to UNDEFINED
    // instead of surviving as an unnamed CommandStatus.
    const bool known_status = raw <= 18 || raw == 126;
    EXPECT_EQ(CommandStatusFromType(b), known_status ? CommandStatus(b) : CommandStatus::UNDEFINED) << raw;
    // 3 is INDETERMINATE itself, so the bound can be 2: octets from 3 up share that result.
    EXPECT_EQ(DoubleBitFromType(b), raw <= 2 ? DoubleBit(b) : DoubleBit::INDETERMINATE) << raw;
    EXPECT_EQ(IntervalUnitsFromType(b), raw <= 10 ? IntervalUnits(b) : IntervalUnits::Undefined) << raw;
    // Every byte that maps to a named value prints that name; all others are "unknown"/"UNDEFINED".
    EXPECT_EQ(QualifierCodeFromType(b) == QualifierCode::UNDEFINED,
              std::string(QualifierCodeToString(QualifierCode(b))) == "unknown")
        << raw;
    // Compares two yes-or-no answers. The text is made from the raw octet and not from the mapped
    // code, so the two functions check each other, and a code added to one alone fails. For 0x05
    // both sides are true, for 0x41 both are false.
    EXPECT_EQ(ControlCodeFromType(b) == ControlCode::UNDEFINED,
              std::string(ControlCodeToString(ControlCode(b))) == "UNDEFINED")
        << raw;
  }
  // With bit 7 masked off, 0x84 would become 4 and read as NOT_SUPPORTED.
  EXPECT_EQ(CommandStatusFromType(0x84), CommandStatus::UNDEFINED);  // bit 7 is not masked
}

TEST(EnumText, ACommandStatusNameGivesItsStatusBack) {
  for (int raw = 0; raw < 256; ++raw) {
    // Mapping first reduces the unnamed octets to UNDEFINED, whose name must parse back too. The
    // round trip also proves the names distinct, since one text can return just one status.
    const CommandStatus status = CommandStatusFromType(static_cast<uint8_t>(raw));
    EXPECT_EQ(CommandStatusFromString(CommandStatusToString(status)), status) << raw;
  }
  // The match is exact: lower case, a trailing blank or the status number gives no value.
  for (const char* other : {"", "success", "SUCCESS ", "4"}) EXPECT_EQ(CommandStatusFromString(other), std::nullopt);
}

TEST(GroupVariationText, OneRowPerGroup) {
  const std::pair<GroupVariation, const char*> table[] = {
      {GroupVariation::Group1Var2, "Binary Input - With Flags"},
      {GroupVariation::Group2Var3, "Binary Input Event - With Relative Time"},
      {GroupVariation::Group3Var1, "Double-bit Binary Input - Packed Format"},
      {GroupVariation::Group4Var2, "Double-bit Binary Input Event - With Absolute Time"},
      {GroupVariation::Group10Var2, "Binary Output - Output Status With Flags"},
      {GroupVariation::Group11Var1, "Binary Output Event - Output Status Without Time"},
      {GroupVariation::Group12Var1, "Binary Command - CROB"},
      {GroupVariation::Group13Var2, "Binary Command Event - With Time"},
      {GroupVariation::Group20Var6, "Counter - 16-bit Without Flag"},
      {GroupVariation::Group21Var10, "Frozen Counter - 16-bit Without Flag"},
      {GroupVariation::Group22Var5, "Counter Event - 32-bit With Flag and Time"},
      {GroupVariation::Group23Var6, "Frozen Counter Event - 16-bit With Flag and Time"},
      {GroupVariation::Group30Var1, "Analog Input - 32-bit With Flag"},
      {GroupVariation::Group32Var8, "Analog Input Event - Double-precision With Flag and Time"},
      {GroupVariation::Group40Var3, "Analog Output Status - Single-precision With Flag"},
      {GroupVariation::Group41Var4, "Analog Output - Double-precision"},
      {GroupVariation::Group42Var7, "Analog Output Event - Single-precision With Flag and Time"},
      {GroupVariation::Group43Var3, "Analog Command Event - 32-bit With Time"},
      {GroupVariation::Group50Var3, "Time and Date - Absolute Time at last recorded time"},
      {GroupVariation::Group50Var4, "Time and Date - Indexed absolute time and long interval"},
      {GroupVariation::Group51Var2, "Time and Date CTO - Absolute time, unsynchronized"},
      {GroupVariation::Group52Var2, "Time Delay - Fine"},
      {GroupVariation::Group60Var1, "Class Data - Class 0"},
      {GroupVariation::Group70Var8, "File-control - File specification string"},
      {GroupVariation::Group80Var1, "Internal Indications - Packed Format"},
      {GroupVariation::Group110Var0, "Octet String - Sized by variation"},
      {GroupVariation::Group111Var0, "Octet String Event - Sized by variation"},
      {GroupVariation::Group112Var0, "Virtual Terminal Output Block - Sized by variation"},
      {GroupVariation::Group113Var0, "Virtual Terminal Event Data - Sized by variation"},
      {GroupVariation::Group120Var15, "Authentication - Update Key Change Confirmation"},
      {GroupVariation::Group121Var1, "Security statistic - 32-bit With Flag"},
      {GroupVariation::Group122Var2, "Security Statistic event - 32-bit With Flag and Time"},
      {GroupVariation::UNKNOWN, "UNKNOWN"},
  };
  for (auto [gv, text] : table) EXPECT_STREQ(GroupVariationToString(gv), text) << static_cast<int>(gv);
  // The value is the group in the high octet and the variation in the low one: 30 is 0x1E, so
  // Group30Var1 is 0x1E01. The scan in the next test builds its values by this rule.
  EXPECT_EQ(static_cast<uint16_t>(GroupVariation::Group30Var1), 0x1E01);
}

TEST(GroupVariationText, KnownValuesAndFromType) {
  // Scans the 65536 possible group and variation pairs and lets the text function tell which are
  // named, so no list of them is needed here.
  int named = 0;
  for (int g = 0; g < 256; ++g) {
    for (int v = 0; v < 256; ++v) {
      const auto gv = static_cast<GroupVariation>(g << 8 | v);
      const std::string text = GroupVariationToString(gv);
      if (text == "UNKNOWN") continue;
      ++named;
      EXPECT_NE(text.find(" - "), std::string::npos) << text;
      // In groups 110 to 113 the variation gives the size of the data, so a variation need not map
      // back to itself; the calls at the end show this for 110 and 111. Elsewhere a named pair
      // must come back unchanged.
      if (g < 110 || g > 113) {
        EXPECT_EQ(GroupVariationFromType(uint8_t(g), uint8_t(v)), gv) << text;
      }
    }
  }
  // Pins the number of named pairs: an added or lost name changes it, even one the table above
  // does not sample.
  EXPECT_EQ(named, 133);
  // Unnamed pairs, some right beside named ones such as 12v2 next to 12v1, must give UNKNOWN and
  // not a cast of the raw numbers.
  const std::pair<int, int> absent[] = {{12, 2}, {13, 0}, {20, 3}, {20, 4}, {21, 3}, {22, 3}, {43, 0},
                                        {50, 0}, {50, 2}, {51, 0}, {60, 0}, {80, 0}, {0, 0},  {255, 255}};
  for (auto [g, v] : absent) {
    EXPECT_EQ(GroupVariationFromType(uint8_t(g), uint8_t(v)), GroupVariation::UNKNOWN) << g << "v" << v;
  }
  // The result no longer tells that the variation was 5, so a caller that needs the size has to
  // keep the variation itself.
  EXPECT_EQ(GroupVariationFromType(110, 5), GroupVariation::Group110Var0);
  EXPECT_EQ(GroupVariationFromType(111, 255), GroupVariation::Group111Var0);
}

}  // namespace
