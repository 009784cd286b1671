// SPDX-License-Identifier: Apache-2.0
#pragma once
// "add" read once into what builds an outstation, before any channel or master exists, so that a
// bad member never leaves half a master behind.
#include <optional>
#include <string>
#include <variant>

#include "dnp3/outstation_config.h"
#include "dnp3/outstation_master.h"
#include "server/json.h"

struct OutstationDescription {
  MasterAddress address;
  OutstationConfig config;
  // "config" as sent (absent when not sent): the state file keeps it as it came.
  std::optional<json::Object> sent_config;
  bool operator==(const OutstationDescription&) const = default;
};

// How far a build with the bad member would have come; a failed "add" still writes the console
// lines of the steps before it.
enum class BuildStage : uint8_t { CHANNEL, STACK };

struct DescriptionFault {
  BuildStage stage = BuildStage::CHANNEL;
  std::string detail;
};

// The four members ("ipaddr" a text, the others integers from 0 to 65535), "config" and "channel"
// (a serial one takes the place of "ipaddr" and "ipport").
std::variant<OutstationDescription, DescriptionFault> parse_description(const json::Value& params);

// The members of "configure" that move an outstation: "ipaddr", "ipport" and "channel", as "add"
// takes them.
inline constexpr const char* ENDPOINT_MEMBERS[] = {"ipaddr", "ipport", "channel"};
bool names_endpoint(const json::Object& params);
// `now` with the endpoint members of `params` applied, checked as "add" checks them: a "channel"
// replaces the channel whole; "ipaddr" and "ipport" not given are kept, unless the channel changes
// to or from a serial one (a serial line is named by its device). The link addresses and the config
// are kept.
std::variant<OutstationDescription, DescriptionFault> with_endpoint(const OutstationDescription& now,
                                                                    const json::Object& params);
// Whether both reach the outstation the same way (the channel compared as it acts, sent or not).
bool same_endpoint(const MasterAddress& a, const MasterAddress& b);

// Unsolicited responses from several outstations on one serial line would collide: an outstation
// joining `others` already on its line does without them unless its "config" asks for them.
void apply_line_defaults(OutstationDescription& d, size_t others);
// How many of `addresses` are on the same serial line as `d` (none for TCP).
template <class Range, class AddressOf>
size_t count_on_line(const OutstationDescription& d, const Range& addresses, AddressOf address_of) {
  if (d.address.channel.kind != ChannelKind::SERIAL) return 0;
  size_t n = 0;
  for (const auto& entry : addresses) {
    const MasterAddress& a = address_of(entry);
    n += a.channel.kind == ChannelKind::SERIAL && a.ipaddr == d.address.ipaddr;
  }
  return n;
}
