// SPDX-License-Identifier: Apache-2.0
#include "link/link_frame.h"

#include <algorithm>

#include "link/crc.h"

namespace dnp3::link {
namespace {

// Builds link headers, converts them to and from the control byte, and lays frames out as bytes.
// The named factories go through make, which takes PRM and the function nibble from the enum
// value. encode_frame calls append_frame, which sizes the vector and lets encode_frame_into write
// the header and the CRC'd blocks. Encoding does not consult is_well_formed, so the caller picks a
// header that suits its data.
constexpr uint8_t nibble(LinkFunction f) { return static_cast<uint8_t>(f) & FUNC_MASK; }

LinkHeader make(bool master, LinkFunction f, bool fcb, bool fcv, uint16_t dest, uint16_t src) {
  LinkHeader h;
  h.dir = master;
  // The enum value carries PRM itself: PRI_CONFIRMED_USER_DATA is 0x43, giving prm true and func
  // 3, while SEC_LINK_STATUS is 0x0B, giving prm false and func 0x0B.
  h.prm = (static_cast<uint8_t>(f) & PRM) != 0;
  h.fcb = fcb;
  h.fcv = fcv;
  h.func = nibble(f);
  h.dest = dest;
  h.src = src;
  return h;
}

}  // namespace

const char* LinkFunctionToString(LinkFunction function) {
  switch (function) {
    case LinkFunction::PRI_RESET_LINK_STATES: return "PRI_RESET_LINK_STATES";
    case LinkFunction::PRI_TEST_LINK_STATES: return "PRI_TEST_LINK_STATES";
    case LinkFunction::PRI_CONFIRMED_USER_DATA: return "PRI_CONFIRMED_USER_DATA";
    case LinkFunction::PRI_UNCONFIRMED_USER_DATA: return "PRI_UNCONFIRMED_USER_DATA";
    case LinkFunction::PRI_REQUEST_LINK_STATUS: return "PRI_REQUEST_LINK_STATUS";
    case LinkFunction::SEC_ACK: return "SEC_ACK";
    case LinkFunction::SEC_NACK: return "SEC_NACK";
    case LinkFunction::SEC_LINK_STATUS: return "SEC_LINK_STATUS";
    case LinkFunction::SEC_NOT_SUPPORTED: return "SEC_NOT_SUPPORTED";
    default: return "INVALID";
  }
}

LinkFunction link_function_from_control(uint8_t control) {
  // DIR, FCB and FCV are masked off, so 0xC4 and 0x44 both give PRI_UNCONFIRMED_USER_DATA. PRM has
  // to stay: nibble 0 is PRI_RESET_LINK_STATES with it and SEC_ACK without it.
  switch (control & (PRM | FUNC_MASK)) {
    case 0x40:
    case 0x42:
    case 0x43:
    case 0x44:
    case 0x49:
    case 0x00:
    case 0x01:
    case 0x0B:
    case 0x0F: return static_cast<LinkFunction>(control & (PRM | FUNC_MASK));
    default: return LinkFunction::INVALID;
  }
}

uint8_t LinkHeader::control() const {
  // func is masked so that stray high bits in it cannot turn on a flag.
  return static_cast<uint8_t>((dir ? DIR : 0) | (prm ? PRM : 0) | (fcb ? FCB : 0) | (fcv ? FCV : 0) |
                              (func & FUNC_MASK));
}

LinkHeader LinkHeader::from_control(uint8_t control, uint16_t dest, uint16_t src) {
  LinkHeader h;
  h.dir = (control & DIR) != 0;
  h.prm = (control & PRM) != 0;
  h.fcb = (control & FCB) != 0;
  h.fcv = (control & FCV) != 0;
  h.func = control & FUNC_MASK;
  h.dest = dest;
  h.src = src;
  return h;
}

LinkHeader LinkHeader::unconfirmed_user_data(bool master, uint16_t dest, uint16_t src) {
  return make(master, LinkFunction::PRI_UNCONFIRMED_USER_DATA, false, false, dest, src);
}
LinkHeader LinkHeader::confirmed_user_data(bool master, bool fcb, uint16_t dest, uint16_t src) {
  // FCV is set because it tells the receiver that FCB counts in this frame.
  return make(master, LinkFunction::PRI_CONFIRMED_USER_DATA, fcb, true, dest, src);
}
LinkHeader LinkHeader::reset_link_states(bool master, uint16_t dest, uint16_t src) {
  return make(master, LinkFunction::PRI_RESET_LINK_STATES, false, false, dest, src);
}
LinkHeader LinkHeader::test_link_states(bool master, bool fcb, uint16_t dest, uint16_t src) {
  return make(master, LinkFunction::PRI_TEST_LINK_STATES, fcb, true, dest, src);
}
LinkHeader LinkHeader::request_link_status(bool master, uint16_t dest, uint16_t src) {
  return make(master, LinkFunction::PRI_REQUEST_LINK_STATUS, false, false, dest, src);
}
LinkHeader LinkHeader::ack(bool master, uint16_t dest, uint16_t src) {
  // The fcv position is DFC in a secondary frame, so passing false reports no data flow stop.
  return make(master, LinkFunction::SEC_ACK, false, false, dest, src);
}
LinkHeader LinkHeader::nack(bool master, uint16_t dest, uint16_t src) {
  return make(master, LinkFunction::SEC_NACK, false, false, dest, src);
}
LinkHeader LinkHeader::link_status(bool master, uint16_t dest, uint16_t src) {
  return make(master, LinkFunction::SEC_LINK_STATUS, false, false, dest, src);
}
LinkHeader LinkHeader::not_supported(bool master, uint16_t dest, uint16_t src) {
  return make(master, LinkFunction::SEC_NOT_SUPPORTED, false, false, dest, src);
}

// An unknown function fails. Control 0xC0, a link reset from the master, passes without user data;
// the same byte with data fails, and so does 0xD0, which adds FCV.
bool is_well_formed(const LinkHeader& header, size_t user_bytes) {
  switch (header.function()) {
    case LinkFunction::PRI_CONFIRMED_USER_DATA: return header.fcv && user_bytes > 0;
    case LinkFunction::PRI_UNCONFIRMED_USER_DATA: return !header.fcv && user_bytes > 0;
    case LinkFunction::PRI_TEST_LINK_STATES: return header.fcv && user_bytes == 0;
    case LinkFunction::PRI_RESET_LINK_STATES:
    case LinkFunction::PRI_REQUEST_LINK_STATUS: return !header.fcv && user_bytes == 0;
    case LinkFunction::SEC_ACK:
    case LinkFunction::SEC_NACK:
    case LinkFunction::SEC_LINK_STATUS:
    case LinkFunction::SEC_NOT_SUPPORTED:
      // FCV is DFC here and may be either; FCB has no meaning and must be clear.
      return !header.fcb && user_bytes == 0;
    default: return false;
  }
}

size_t encode_frame_into(const LinkHeader& header, std::span<const uint8_t> user_data, std::span<uint8_t> out) {
  const size_t size = frame_size(user_data.size());
  // Both checks come before the first write, so a refusal leaves `out` untouched. The data limit
  // also keeps LENGTH within its byte: 5 + 250 = 255.
  if (user_data.size() > MAX_USER_DATA || out.size() < size) return 0;
  uint8_t* p = out.data();
  p[0] = START1;
  p[1] = START2;
  p[2] = static_cast<uint8_t>(MIN_LENGTH + user_data.size());
  p[3] = header.control();
  p[4] = static_cast<uint8_t>(header.dest & 0xFF);
  p[5] = static_cast<uint8_t>(header.dest >> 8);
  p[6] = static_cast<uint8_t>(header.src & 0xFF);
  p[7] = static_cast<uint8_t>(header.src >> 8);
  // The header CRC covers the start pair and LENGTH too, so it comes after all eight bytes are
  // set.
  append_crc({p, 8}, p + 8);
  size_t pos = HEADER_SIZE;
  // With 20 bytes of user data the blocks are 16 and 4 long: data at 10..25, CRC at 26..27, data
  // at 28..31, CRC at 32..33. That ends at 34, which is frame_size(20). Without user data the loop
  // is skipped and the frame is the 10 header bytes.
  for (size_t i = 0; i < user_data.size(); i += BLOCK_SIZE) {
    const auto block = user_data.subspan(i, std::min(BLOCK_SIZE, user_data.size() - i));
    std::copy(block.begin(), block.end(), p + pos);
    append_crc(block, p + pos + block.size());
    pos += block.size() + 2;
  }
  return pos;
}

bool append_frame(const LinkHeader& header, std::span<const uint8_t> user_data, std::vector<uint8_t>& out) {
  if (user_data.size() > MAX_USER_DATA) return false;
  const size_t start = out.size();
  // The resize may move the vector's storage, so `user_data` must not point into `out`, and the
  // span for writing is made only afterwards.
  out.resize(start + frame_size(user_data.size()));
  encode_frame_into(header, user_data, std::span<uint8_t>(out).subspan(start));
  return true;
}

std::vector<uint8_t> encode_frame(const LinkHeader& header, std::span<const uint8_t> user_data) {
  std::vector<uint8_t> out;
  append_frame(header, user_data, out);
  return out;
}

}  // namespace dnp3::link
