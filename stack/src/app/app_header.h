// SPDX-License-Identifier: Apache-2.0
#pragma once
// Application layer header: control byte, function codes, IIN bits, and header parsing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "dnp3stack/master.h"

namespace dnp3::app {

enum class FunctionCode : uint8_t {
  CONFIRM = 0x00,
  READ = 0x01,
  WRITE = 0x02,
  SELECT = 0x03,
  OPERATE = 0x04,
  DIRECT_OPERATE = 0x05,
  DIRECT_OPERATE_NR = 0x06,
  IMMED_FREEZE = 0x07,
  IMMED_FREEZE_NR = 0x08,
  FREEZE_CLEAR = 0x09,
  FREEZE_CLEAR_NR = 0x0A,
  FREEZE_AT_TIME = 0x0B,
  FREEZE_AT_TIME_NR = 0x0C,
  COLD_RESTART = 0x0D,
  WARM_RESTART = 0x0E,
  INITIALIZE_DATA = 0x0F,
  INITIALIZE_APPLICATION = 0x10,
  START_APPLICATION = 0x11,
  STOP_APPLICATION = 0x12,
  SAVE_CONFIGURATION = 0x13,
  ENABLE_UNSOLICITED = 0x14,
  DISABLE_UNSOLICITED = 0x15,
  ASSIGN_CLASS = 0x16,
  DELAY_MEASURE = 0x17,
  RECORD_CURRENT_TIME = 0x18,
  OPEN_FILE = 0x19,
  CLOSE_FILE = 0x1A,
  DELETE_FILE = 0x1B,
  GET_FILE_INFO = 0x1C,
  AUTHENTICATE_FILE = 0x1D,
  ABORT_FILE = 0x1E,
  AUTH_REQUEST = 0x20,
  AUTH_REQUEST_NO_ACK = 0x21,
  RESPONSE = 0x81,
  UNSOLICITED_RESPONSE = 0x82,
  AUTH_RESPONSE = 0x83,
  UNKNOWN = 0xFF
};

const char* FunctionCodeToString(FunctionCode code);
// Unlisted bytes (e.g. 0x1F) give UNKNOWN.
FunctionCode function_code_from_type(uint8_t raw);

// Application control byte bits.
constexpr uint8_t FIR = 0x80;
constexpr uint8_t FIN = 0x40;
constexpr uint8_t CON = 0x20;
constexpr uint8_t UNS = 0x10;
constexpr uint8_t SEQ_MASK = 0x0F;

struct AppControl {
  bool fir = true;
  bool fin = true;
  bool con = false;
  bool uns = false;
  uint8_t seq = 0;  // 4 bits

  uint8_t to_byte() const;
  static AppControl from_byte(uint8_t b);
  // FIR FIN, no CON/UNS: every request and the solicited confirm.
  static AppControl request(uint8_t seq) { return {true, true, false, false, uint8_t(seq & SEQ_MASK)}; }
  bool operator==(const AppControl&) const = default;
};

constexpr uint8_t next_seq(uint8_t seq) { return static_cast<uint8_t>((seq + 1) & SEQ_MASK); }

// IIN bits in the order they sit on the wire: IIN1 bits 0..7, then IIN2 bits 0..7, so that a
// bit's value is its position in the two bytes.
enum class IINBit : uint8_t {
  ALL_STATIONS = 0,
  CLASS1_EVENTS,
  CLASS2_EVENTS,
  CLASS3_EVENTS,
  NEED_TIME,
  LOCAL_CONTROL,
  DEVICE_TROUBLE,
  DEVICE_RESTART,
  FUNC_NOT_SUPPORTED,
  OBJECT_UNKNOWN,
  PARAM_ERROR,
  EVENT_BUFFER_OVERFLOW,
  ALREADY_EXECUTING,
  CONFIG_CORRUPT,
  RESERVED1,
  RESERVED2
};

namespace iin1 {
constexpr uint8_t ALL_STATIONS = 0x01;
constexpr uint8_t CLASS1_EVENTS = 0x02;
constexpr uint8_t CLASS2_EVENTS = 0x04;
constexpr uint8_t CLASS3_EVENTS = 0x08;
constexpr uint8_t NEED_TIME = 0x10;
constexpr uint8_t LOCAL_CONTROL = 0x20;
constexpr uint8_t DEVICE_TROUBLE = 0x40;
constexpr uint8_t DEVICE_RESTART = 0x80;
}  // namespace iin1

namespace iin2 {
constexpr uint8_t FUNC_NOT_SUPPORTED = 0x01;
constexpr uint8_t OBJECT_UNKNOWN = 0x02;
constexpr uint8_t PARAM_ERROR = 0x04;
constexpr uint8_t EVENT_BUFFER_OVERFLOW = 0x08;
constexpr uint8_t ALREADY_EXECUTING = 0x10;
constexpr uint8_t CONFIG_CORRUPT = 0x20;
constexpr uint8_t RESERVED1 = 0x40;
constexpr uint8_t RESERVED2 = 0x80;
}  // namespace iin2

bool is_set(const IINField& iin, IINBit bit);
void set(IINField& iin, IINBit bit);
// IIN2 function not supported, object unknown or parameter error.
bool has_request_error(const IINField& iin);

constexpr size_t REQUEST_HEADER_SIZE = 2;
constexpr size_t RESPONSE_HEADER_SIZE = 4;

struct RequestHeader {
  AppControl control;
  FunctionCode function = FunctionCode::UNKNOWN;
  uint8_t raw_function = 0xFF;
};

struct ResponseHeader {
  AppControl control;
  FunctionCode function = FunctionCode::UNKNOWN;
  uint8_t raw_function = 0xFF;
  IINField iin;
};

// [ctrl][func]; nothing if the APDU is shorter than 2 bytes. Objects follow at REQUEST_HEADER_SIZE.
std::optional<RequestHeader> parse_request_header(std::span<const uint8_t> apdu);
// [ctrl][func][IIN1][IIN2]; nothing if shorter than 4 bytes. Objects follow at RESPONSE_HEADER_SIZE.
// The function is not checked: callers decide what to do with other than RESPONSE/UNSOLICITED_RESPONSE.
std::optional<ResponseHeader> parse_response_header(std::span<const uint8_t> apdu);

}  // namespace dnp3::app
