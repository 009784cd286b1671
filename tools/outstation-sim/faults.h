// SPDX-License-Identifier: Apache-2.0
#pragma once
// Faults the simulator can inject into what it sends, to rehearse a master's error handling.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class FaultKind : uint8_t {
  NONE,
  SILENT,    // the response is not sent
  LATE,      // the response leaves `arg` ms late
  CLOSE,     // the connection is closed instead of answering
  GARBAGE,   // `arg` garbage bytes go out before the response
  BAD_CRC,   // the first data block of the response has a wrong CRC
  BAD_SEQ,   // the response carries a wrong application sequence number
  TRUNCATE,  // the response's last object is cut short
  // Conditions of a faulty device: in force until the fault is changed, whatever the count.
  STUCK_RESTART,       // IIN1.7 DEVICE_RESTART stays set whatever the master writes
  STUCK_OVERFLOW,      // IIN2.3 EVENT_BUFFER_OVERFLOW stays set
  IGNORE_STARTUP,      // ENABLE/DISABLE_UNSOLICITED are neither carried out nor answered
  MUTE,                // nothing leaves (responses, unsolicited, link replies); the connection stays;
                       // with `arg`, once that many more responses have left
  BITRATE,             // bytes leave paced at `arg` bit/s, 10 bits a byte as on a serial line
  DOUBLE_UNSOLICITED,  // every unsolicited response goes out twice
  CLOSE_ON_ACCEPT,     // every new connection is closed as soon as it is accepted
  DELAY,               // every frame, in and out, takes `arg` ms longer (a long link)
};

struct Fault {
  FaultKind kind = FaultKind::NONE;
  uint32_t arg = 0;
  uint32_t remaining = 0;  // responses still to spoil; 0 = every one
};

std::string_view fault_name(FaultKind kind);
// A condition lasts until replaced; the other kinds spoil a counted number of responses.
bool is_condition(FaultKind kind);
// "late:3000", "garbage", "badcrc", "bitrate:9600", ... with the default argument when none is
// given. A condition parses as lasting (remaining 0).
std::optional<Fault> parse_fault(std::string_view text);
std::string describe(const Fault& fault);

// Damage done to an application fragment before it is framed.
void spoil_sequence(std::vector<uint8_t>& apdu);
void truncate_object(std::vector<uint8_t>& apdu);
// Damage done to the link frames of a fragment: flips a bit of the CRC of the first data block
// of the frame that starts at `at`.
void corrupt_crc(std::vector<uint8_t>& frames, size_t at = 0);
std::vector<uint8_t> garbage_bytes(size_t count);

}  // namespace sim
