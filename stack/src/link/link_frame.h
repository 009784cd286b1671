// SPDX-License-Identifier: Apache-2.0
#pragma once
// Link frames: the control byte, the header, and encoding into 16-byte CRC'd blocks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dnp3::link {

constexpr uint8_t START1 = 0x05;
constexpr uint8_t START2 = 0x64;
constexpr size_t HEADER_SIZE = 10;      // start, length, control, dest, src, CRC
constexpr size_t BLOCK_SIZE = 16;       // user data bytes per CRC'd block
constexpr size_t MAX_USER_DATA = 250;   // LENGTH is one byte and counts 5 header bytes
constexpr size_t MIN_LENGTH = 5;        // LENGTH of a frame without user data
constexpr size_t MAX_FRAME_SIZE = 292;  // 10 + 250 + 2 * 16

// Control byte bits.
constexpr uint8_t DIR = 0x80;
constexpr uint8_t PRM = 0x40;
constexpr uint8_t FCB = 0x20;
constexpr uint8_t FCV = 0x10;  // DFC in secondary frames
constexpr uint8_t FUNC_MASK = 0x0F;

// PRM bit + function nibble, as decoded from control & 0x4F.
enum class LinkFunction : uint8_t {
  PRI_RESET_LINK_STATES = 0x40,
  PRI_TEST_LINK_STATES = 0x42,
  PRI_CONFIRMED_USER_DATA = 0x43,
  PRI_UNCONFIRMED_USER_DATA = 0x44,
  PRI_REQUEST_LINK_STATUS = 0x49,
  SEC_ACK = 0x00,
  SEC_NACK = 0x01,
  SEC_LINK_STATUS = 0x0B,
  SEC_NOT_SUPPORTED = 0x0F,
  INVALID = 0xFF
};

const char* LinkFunctionToString(LinkFunction function);
// Maps control & 0x4F onto LinkFunction; unknown codes give INVALID.
LinkFunction link_function_from_control(uint8_t control);

// Total frame size on the wire for n user data bytes.
constexpr size_t frame_size(size_t user_bytes) {
  return HEADER_SIZE + user_bytes + 2 * ((user_bytes + BLOCK_SIZE - 1) / BLOCK_SIZE);
}

// The header of a frame with its control byte split into fields.
struct LinkHeader {
  bool dir = false;
  bool prm = false;
  bool fcb = false;
  bool fcv = false;
  uint8_t func = 0;  // function nibble (bits 0..3)
  uint16_t dest = 0;
  uint16_t src = 0;

  uint8_t control() const;
  LinkFunction function() const { return link_function_from_control(control()); }
  static LinkHeader from_control(uint8_t control, uint16_t dest, uint16_t src);

  // Headers of the frames a station sends; `master` sets DIR.
  static LinkHeader unconfirmed_user_data(bool master, uint16_t dest, uint16_t src);
  static LinkHeader confirmed_user_data(bool master, bool fcb, uint16_t dest, uint16_t src);
  static LinkHeader reset_link_states(bool master, uint16_t dest, uint16_t src);
  static LinkHeader test_link_states(bool master, bool fcb, uint16_t dest, uint16_t src);
  static LinkHeader request_link_status(bool master, uint16_t dest, uint16_t src);
  static LinkHeader ack(bool master, uint16_t dest, uint16_t src);
  static LinkHeader nack(bool master, uint16_t dest, uint16_t src);
  static LinkHeader link_status(bool master, uint16_t dest, uint16_t src);
  static LinkHeader not_supported(bool master, uint16_t dest, uint16_t src);

  bool operator==(const LinkHeader&) const = default;
};

// True if a frame's function, FCV/FCB bits and presence of user data agree with each other.
bool is_well_formed(const LinkHeader& header, size_t user_bytes);

// Encodes one frame into a caller's buffer; returns the bytes written, or 0 if userData exceeds
// MAX_USER_DATA or `out` is smaller than FrameSize(userData.size()).
size_t encode_frame_into(const LinkHeader& header, std::span<const uint8_t> user_data, std::span<uint8_t> out);

// Encodes one frame and appends it to `out`; returns false (appending nothing) if userData is too long.
bool append_frame(const LinkHeader& header, std::span<const uint8_t> user_data, std::vector<uint8_t>& out);
// The same as AppendFrame: a vector passed as `out` is always appended to.
inline bool encode_frame(const LinkHeader& header, std::span<const uint8_t> user_data, std::vector<uint8_t>& out) {
  return append_frame(header, user_data, out);
}

// Encodes one frame into a new vector (empty if userData is too long).
std::vector<uint8_t> encode_frame(const LinkHeader& header, std::span<const uint8_t> user_data);

}  // namespace dnp3::link
