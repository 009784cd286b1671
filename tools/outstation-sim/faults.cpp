// SPDX-License-Identifier: Apache-2.0
#include "faults.h"

#include <array>
#include <charconv>

#include "link/link_frame.h"

namespace sim {
namespace {

// Ties a kind to its spelling and to the argument used when the text gives none.
struct Entry {
  FaultKind kind;
  std::string_view name;
  uint32_t default_arg;
};

// Both parse_fault and fault_name search this table. A kind without a row could not be selected
// and would print as "off".
constexpr std::array<Entry, 16> FAULTS = {{
    {FaultKind::NONE, "off", 0},
    {FaultKind::SILENT, "silent", 0},
    {FaultKind::LATE, "late", 3000},
    {FaultKind::CLOSE, "close", 0},
    {FaultKind::GARBAGE, "garbage", 16},
    {FaultKind::BAD_CRC, "badcrc", 0},
    {FaultKind::BAD_SEQ, "badseq", 0},
    {FaultKind::TRUNCATE, "truncate", 0},
    {FaultKind::STUCK_RESTART, "stuck-restart", 0},
    {FaultKind::STUCK_OVERFLOW, "stuck-overflow", 0},
    {FaultKind::IGNORE_STARTUP, "ignore-startup", 0},
    {FaultKind::MUTE, "mute", 0},
    {FaultKind::BITRATE, "bitrate", 9600},
    {FaultKind::DOUBLE_UNSOLICITED, "double-unsol", 0},
    {FaultKind::CLOSE_ON_ACCEPT, "close-on-accept", 0},
    {FaultKind::DELAY, "delay", 150},
}};

bool has_arg(FaultKind kind) {
  return kind == FaultKind::LATE || kind == FaultKind::GARBAGE || kind == FaultKind::BITRATE ||
         kind == FaultKind::DELAY || kind == FaultKind::MUTE;
}

// A g30v1 header for one object with the object missing: what a cut-short response looks like
// when it had no objects of its own to cut.
constexpr std::array<uint8_t, 5> DANGLING_HEADER = {30, 1, 0x00, 0, 0};

}  // namespace

std::string_view fault_name(FaultKind kind) {
  for (const auto& e : FAULTS) {
    if (e.kind == kind) return e.name;
  }
  return "off";
}

// Depends on the order of the enum: counted kinds must be declared before STUCK_RESTART and
// lasting ones from it on.
bool is_condition(FaultKind kind) { return kind >= FaultKind::STUCK_RESTART; }

// Without a colon the whole text is the name, so "late" gives 3000 ms and "late:50" gives 50.
// "late:" fails because no digits follow, and "close:5" because that kind takes no argument.
std::optional<Fault> parse_fault(std::string_view text) {
  const auto colon = text.find(':');
  const auto name = text.substr(0, colon);
  for (const auto& e : FAULTS) {
    if (e.name != name) continue;
    Fault f{e.kind, e.default_arg, 0};
    if (colon != std::string_view::npos) {
      const auto arg = text.substr(colon + 1);
      auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), f.arg);
      if (ec != std::errc() || ptr != arg.data() + arg.size() || !has_arg(e.kind)) return std::nullopt;
    }
    // At 0 bit/s no byte could ever leave. The other kinds with an argument accept 0.
    if (e.kind == FaultKind::BITRATE && f.arg == 0) return std::nullopt;
    return f;
  }
  return std::nullopt;
}

std::string describe(const Fault& fault) {
  std::string out = "kind=" + std::string(fault_name(fault.kind));
  // mute's argument, the responses still sent before it, is shown only when there are any.
  if (has_arg(fault.kind) && (fault.kind != FaultKind::MUTE || fault.arg != 0))
    out += " arg=" + std::to_string(fault.arg);
  if (fault.kind != FaultKind::NONE) {
    out += " count=" + (fault.remaining == 0 ? std::string("always") : std::to_string(fault.remaining));
  }
  return out;
}

// The low four bits of the first byte are the sequence number and the high four are flags, which
// stay as they are. Adding 8 modulo 16 lands half way round: 0xC3 becomes 0xCB and 0xCA becomes
// 0xC2.
void spoil_sequence(std::vector<uint8_t>& apdu) {
  if (!apdu.empty()) apdu[0] = static_cast<uint8_t>((apdu[0] & 0xF0) | ((apdu[0] + 8) & 0x0F));
}

// A response header takes 4 bytes: control, function and two of IIN. Anything longer has object
// data, so dropping the last byte cuts the final object; otherwise a header that promises an
// object is appended.
void truncate_object(std::vector<uint8_t>& apdu) {
  if (apdu.size() > 4) {
    apdu.pop_back();
  } else {
    apdu.insert(apdu.end(), DANGLING_HEADER.begin(), DANGLING_HEADER.end());
  }
}

void corrupt_crc(std::vector<uint8_t>& frames, size_t at) {
  // The first block's CRC follows the header and up to 16 user bytes.
  if (frames.size() < at + dnp3::link::HEADER_SIZE + 3) return;
  // The length byte of the frame also counts the control and address bytes, which MIN_LENGTH takes
  // off. With 20 user bytes the block is 16, so the flipped bit lies 16 bytes past the header.
  const size_t user = frames[at + 2] - dnp3::link::MIN_LENGTH;
  const size_t block = user < dnp3::link::BLOCK_SIZE ? user : dnp3::link::BLOCK_SIZE;
  frames[at + dnp3::link::HEADER_SIZE + block] ^= 0x01;
}

std::vector<uint8_t> garbage_bytes(size_t count) {
  // No 0x05 so that the garbage never looks like the start of a frame.
  std::vector<uint8_t> out(count);
  // A fixed seed makes the bytes repeatable: the same count gives the same garbage on each call.
  uint32_t x = 0x9E3779B9u;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    b = static_cast<uint8_t>(x >> 24);
    if (b == 0x05) b = 0xA5;
  }
  return out;
}

}  // namespace sim
