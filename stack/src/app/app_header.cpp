// SPDX-License-Identifier: Apache-2.0
#include "app/app_header.h"

namespace dnp3::app {

// Reads application-layer headers out of received bytes and works on their bit fields. The two
// parse functions split the control byte with AppControl::from_byte and map the function byte
// through function_code_from_type, and the response form also fills the IINField that is_set and
// has_request_error inspect. AppControl::to_byte is the packing inverse of from_byte. Nothing here
// keeps state, and short or unlisted input gives an empty optional or UNKNOWN instead of an
// exception.
const char* FunctionCodeToString(FunctionCode code) {
  switch (code) {
    case FunctionCode::CONFIRM: return "CONFIRM";
    case FunctionCode::READ: return "READ";
    case FunctionCode::WRITE: return "WRITE";
    case FunctionCode::SELECT: return "SELECT";
    case FunctionCode::OPERATE: return "OPERATE";
    case FunctionCode::DIRECT_OPERATE: return "DIRECT_OPERATE";
    case FunctionCode::DIRECT_OPERATE_NR: return "DIRECT_OPERATE_NR";
    case FunctionCode::IMMED_FREEZE: return "IMMED_FREEZE";
    case FunctionCode::IMMED_FREEZE_NR: return "IMMED_FREEZE_NR";
    case FunctionCode::FREEZE_CLEAR: return "FREEZE_CLEAR";
    case FunctionCode::FREEZE_CLEAR_NR: return "FREEZE_CLEAR_NR";
    case FunctionCode::FREEZE_AT_TIME: return "FREEZE_AT_TIME";
    case FunctionCode::FREEZE_AT_TIME_NR: return "FREEZE_AT_TIME_NR";
    case FunctionCode::COLD_RESTART: return "COLD_RESTART";
    case FunctionCode::WARM_RESTART: return "WARM_RESTART";
    case FunctionCode::INITIALIZE_DATA: return "INITIALIZE_DATA";
    case FunctionCode::INITIALIZE_APPLICATION: return "INITIALIZE_APPLICATION";
    case FunctionCode::START_APPLICATION: return "START_APPLICATION";
    case FunctionCode::STOP_APPLICATION: return "STOP_APPLICATION";
    case FunctionCode::SAVE_CONFIGURATION: return "SAVE_CONFIGURATION";
    case FunctionCode::ENABLE_UNSOLICITED: return "ENABLE_UNSOLICITED";
    case FunctionCode::DISABLE_UNSOLICITED: return "DISABLE_UNSOLICITED";
    case FunctionCode::ASSIGN_CLASS: return "ASSIGN_CLASS";
    case FunctionCode::DELAY_MEASURE: return "DELAY_MEASURE";
    case FunctionCode::RECORD_CURRENT_TIME: return "RECORD_CURRENT_TIME";
    case FunctionCode::OPEN_FILE: return "OPEN_FILE";
    case FunctionCode::CLOSE_FILE: return "CLOSE_FILE";
    case FunctionCode::DELETE_FILE: return "DELETE_FILE";
    case FunctionCode::GET_FILE_INFO: return "GET_FILE_INFO";
    case FunctionCode::AUTHENTICATE_FILE: return "AUTHENTICATE_FILE";
    case FunctionCode::ABORT_FILE: return "ABORT_FILE";
    case FunctionCode::AUTH_REQUEST: return "AUTH_REQUEST";
    case FunctionCode::AUTH_REQUEST_NO_ACK: return "AUTH_REQUEST_NO_ACK";
    case FunctionCode::RESPONSE: return "RESPONSE";
    case FunctionCode::UNSOLICITED_RESPONSE: return "UNSOLICITED_RESPONSE";
    case FunctionCode::AUTH_RESPONSE: return "AUTH_RESPONSE";
    default: return "UNKNOWN";
  }
}

FunctionCode function_code_from_type(uint8_t raw) {
  // These ranges repeat the enumerators, so a new function code must be added here as well as to
  // the name switch; until then its byte comes back as UNKNOWN.
  if (raw <= 0x1E || raw == 0x20 || raw == 0x21 || (raw >= 0x81 && raw <= 0x83)) {
    return static_cast<FunctionCode>(raw);
  }
  return FunctionCode::UNKNOWN;
}

uint8_t AppControl::to_byte() const {
  // Masking keeps a seq above 15 out of the flag bits: 0x13 is sent as 3 rather than also raising
  // UNS. FIR and FIN with seq 5 give 0xC5.
  return static_cast<uint8_t>((fir ? FIR : 0) | (fin ? FIN : 0) | (con ? CON : 0) | (uns ? UNS : 0) | (seq & SEQ_MASK));
}

AppControl AppControl::from_byte(uint8_t b) {
  // The initialisers are positional and must follow the member order of AppControl. 0xE3 gives
  // fir, fin and con true, uns false, seq 3.
  return {(b & FIR) != 0, (b & FIN) != 0, (b & CON) != 0, (b & UNS) != 0, static_cast<uint8_t>(b & SEQ_MASK)};
}

bool is_set(const IINField& iin, IINBit bit) {
  const auto n = static_cast<unsigned>(bit);
  // EVENT_BUFFER_OVERFLOW is 11, so it is read from bit 3 of the MSB.
  return n < 8 ? (iin.LSB >> n) & 1 : (iin.MSB >> (n - 8)) & 1;
}

void set(IINField& iin, IINBit bit) {
  const auto n = static_cast<unsigned>(bit);
  if (n < 8) {
    iin.LSB = static_cast<uint8_t>(iin.LSB | 1u << n);
  } else {
    iin.MSB = static_cast<uint8_t>(iin.MSB | 1u << (n - 8));
  }
}

bool has_request_error(const IINField& iin) {
  // Other IIN2 bits do not count: an MSB of 0x10 (already executing) gives false, 0x14 gives true
  // because of the parameter error bit.
  return (iin.MSB & (iin2::FUNC_NOT_SUPPORTED | iin2::OBJECT_UNKNOWN | iin2::PARAM_ERROR)) != 0;
}

std::optional<RequestHeader> parse_request_header(std::span<const uint8_t> apdu) {
  if (apdu.size() < REQUEST_HEADER_SIZE) return std::nullopt;
  // The raw byte is kept beside the enum because UNKNOWN loses it: 0x1F stays visible in
  // raw_function.
  return RequestHeader{AppControl::from_byte(apdu[0]), function_code_from_type(apdu[1]), apdu[1]};
}

std::optional<ResponseHeader> parse_response_header(std::span<const uint8_t> apdu) {
  if (apdu.size() < RESPONSE_HEADER_SIZE) return std::nullopt;
  // IIN1 comes first on the wire and goes to LSB, the order IINBit positions rely on.
  return ResponseHeader{AppControl::from_byte(apdu[0]), function_code_from_type(apdu[1]), apdu[1],
                        IINField{apdu[2], apdu[3]}};
}

}  // namespace dnp3::app
