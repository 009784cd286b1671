// SPDX-License-Identifier: Apache-2.0
#include "agent/channel_member.h"

#include "agent/dialin_channel_member.h"
#include "agent/word_choice.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

// Bounds of the line settings: the rates serial drivers take, a device path of reasonable length,
// and a turnaround gap of at most ten seconds.
constexpr int64_t MIN_BAUD = 50;
// Both ends of each range are accepted: 50 and 4000000 baud pass, while 49 and 4000001 are
// refused.
constexpr int64_t MAX_BAUD = 4'000'000;
constexpr size_t MAX_DEVICE_PATH = 255;
constexpr int64_t MAX_TURNAROUND_MS = 10'000;

using Fault = Result<void, ChannelFault>;

// Gives a bare unexpected value rather than a finished Result, so the same helper can be returned
// from functions whose success types differ, here Fault and Result<ChannelChoice, ChannelFault>.
tl::unexpected<ChannelFault> must(std::string_view name, std::string_view what) {
  return failure(ChannelFault{"channel." + std::string(name) + " must be " + std::string(what)});
}

// Writes `out` only when the value is an integer within low..high, both included, so on a fault
// the caller's variable keeps what it held. For example, "data_bits": 9 with the bounds 5 and 8
// yields "channel.data_bits must be an integer from 5 to 8".
Fault integer(const json::Value& v, std::string_view name, int64_t low, int64_t high, int64_t& out) {
  const auto i = v.get_int();
  if (!i || *i < low || *i > high)
    return must(name, "an integer from " + std::to_string(low) + " to " + std::to_string(high));
  out = *i;
  return {};
}

// The words are used in both directions: serial_member reads them through word_choice and
// channel_json writes them through text_of. A word added here must also be added to the fault text
// in serial_member, which spells the list out.
constexpr std::array<std::pair<std::string_view, dnp3::Parity>, 3> PARITIES{
    {{"none", dnp3::Parity::None}, {"even", dnp3::Parity::Even}, {"odd", dnp3::Parity::Odd}}};
constexpr std::array<std::pair<std::string_view, dnp3::FlowControl>, 3> FLOWS{
    {{"none", dnp3::FlowControl::None},
     {"hardware", dnp3::FlowControl::Hardware},
     {"software", dnp3::FlowControl::Software}}};

// The reverse lookup of the word tables. A value that is missing from the table is written as the
// table's first word, which is "none" for both tables here.
template <class E, size_t N>
std::string_view text_of(const std::array<std::pair<std::string_view, E>, N>& words, E value) {
  for (const auto& [text, v] : words)
    if (v == value) return text;
  return words[0].first;
}

// Takes one member of a serial channel into `s`. `taken` starts out as success and turns into a
// fault only when a check fails, so each branch stores its setting only after its value has
// passed, and settings that are not named keep their defaults.
Fault serial_member(const json::Member& m, dnp3::SerialSettings& s) {
  int64_t n = 0;
  Fault taken;
  if (m.name == "device") {
    if (!m.value.is_string() || m.value.as_string().empty() || m.value.as_string().size() > MAX_DEVICE_PATH)
      return must("device", "a device path of 1 to " + std::to_string(MAX_DEVICE_PATH) + " characters");
    s.deviceName = m.value.as_string();
  } else if (m.name == "baud") {
    if ((taken = integer(m.value, "baud", MIN_BAUD, MAX_BAUD, n))) s.baud = static_cast<uint32_t>(n);
  } else if (m.name == "data_bits") {
    // The range check comes before the cast, so narrowing to uint8_t cannot cut the number short.
    if ((taken = integer(m.value, "data_bits", 5, 8, n))) s.dataBits = static_cast<uint8_t>(n);
  } else if (m.name == "stop_bits") {
    if ((taken = integer(m.value, "stop_bits", 1, 2, n))) s.stopBits = static_cast<uint8_t>(n);
  } else if (m.name == "turnaround_ms") {
    if ((taken = integer(m.value, "turnaround_ms", 0, MAX_TURNAROUND_MS, n))) s.turnaroundMs = static_cast<uint32_t>(n);
  } else if (m.name == "parity") {
    if (const auto parity = word_choice(m.value, PARITIES)) s.parity = *parity;
    else taken = must("parity", "\"none\", \"even\" or \"odd\"");
  } else if (m.name == "flow") {
    if (const auto flow = word_choice(m.value, FLOWS)) s.flowType = *flow;
    else taken = must("flow", "\"none\", \"hardware\" or \"software\"");
  } else {
    // The unknown name is written as a JSON string, which keeps it quoted within the message.
    std::string named;
    json::write_string(m.name, named);
    return failure(ChannelFault{"channel has an unknown member " + named + " for a serial line"});
  }
  return taken;
}

}  // namespace

// Checks "type" first, then follows one path for each kind. The TLS and dial-in kinds go to their
// own readers, the only users of `credentials_dir`; TCP and serial members are checked here. The
// first fault met ends the reading, so one bad member is reported at a time.
Result<ChannelChoice, ChannelFault> parse_channel(const json::Value& channel, std::string_view credentials_dir) {
  if (!channel.is_object()) return failure(ChannelFault{"channel must be an object"});
  const json::Object& members = channel.as_object();
  const json::Value* type = members.find("type");
  // Dereferences `type`, so it may only be called once `type` is known to be a string; the
  // condition below tests that first and relies on the short-circuit.
  const auto is = [type](std::string_view kind) { return type->as_string() == kind; };
  if (!type || !type->is_string() || !(is("tcp") || is("serial") || is("tls") || is("dialin")))
    return must("type", "\"tcp\", \"serial\", \"tls\" or \"dialin\"");
  if (is("dialin")) {
    auto parsed = parse_dialin_channel(members, credentials_dir);
    if (auto* fault = std::get_if<std::string>(&parsed)) return failure(ChannelFault{std::move(*fault)});
    return std::get<ChannelChoice>(std::move(parsed));
  }
  ChannelChoice choice;
  // Covers the TLS, TCP and serial choices built below; the dial-in reader returned from above
  // sets the flag on its own choice.
  choice.sent = true;
  if (is("tls")) {
    auto parsed = parse_tls_channel(channel, credentials_dir);
    if (!parsed) return failure(std::move(parsed.error()));
    choice.kind = ChannelKind::TLS;
    choice.tls = std::move(parsed->tls);
    choice.shared = parsed->shared;
    return choice;
  }
  if (is("tcp")) {
    // "shared" is the only member besides "type" that a TCP channel takes. Without it, the choice
    // keeps its default, as does `kind`, which is not assigned on this path.
    for (const auto& m : members) {
      if (m.name == "type") continue;
      if (m.name != "shared") {
        std::string named;
        json::write_string(m.name, named);
        return failure(ChannelFault{"channel has an unknown member " + named + " for TCP"});
      }
      if (!m.value.is_bool()) return must("shared", "true or false");
      choice.shared = m.value.as_bool();
    }
    return choice;
  }
  choice.kind = ChannelKind::SERIAL;
  for (const auto& m : members) {
    if (m.name == "type") continue;
    if (auto done = serial_member(m, choice.serial); !done) return failure(std::move(done.error()));
  }
  // serial_member refuses an empty device text, so a name that is still empty here means that no
  // "device" was given.
  if (choice.serial.deviceName.empty()) return must("device", "given for a serial line");
  return choice;
}

// The inverse of parse_channel: the members written for a kind are those its reader accepts.
// Serial is the fall-through case, reached by any kind not tested before it.
json::Object channel_json(const ChannelChoice& choice, std::string_view credentials_dir) {
  if (choice.kind == ChannelKind::TCP) return {{"type", "tcp"}, {"shared", choice.shared}};
  if (choice.kind == ChannelKind::TLS) return tls_channel_json({choice.tls, choice.shared}, credentials_dir);
  if (choice.kind == ChannelKind::DIALIN) return dialin_channel_json(choice, credentials_dir);
  const dnp3::SerialSettings& s = choice.serial;
  // The casts give the JSON value one integer type, so that the 8-bit fields come out as numbers
  // too.
  return {{"type", "serial"},
          {"device", s.deviceName},
          {"baud", int64_t{s.baud}},
          {"data_bits", int64_t{s.dataBits}},
          {"parity", std::string(text_of(PARITIES, s.parity))},
          {"stop_bits", int64_t{s.stopBits}},
          {"flow", std::string(text_of(FLOWS, s.flowType))},
          {"turnaround_ms", int64_t{s.turnaroundMs}}};
}
