// SPDX-License-Identifier: Apache-2.0
#include "agent/outstation_description.h"

#include <algorithm>
#include <iterator>

#include "agent/channel_member.h"
#include "agent/outstation_settings.h"
#include "dnp3/dialin_listeners.h"

namespace {

// Reads the members of "add" into a description and stops at the first bad one, returning its text
// and the build stage it belongs to. Channel members are checked before the station addresses and
// "config", so with several faults the earliest stage is the one reported.
std::optional<uint16_t> u16(const json::Value* v) {
  const auto i = v ? v->get_int() : std::nullopt;
  // The range is checked before the cast, since 65536 would otherwise wrap to 0.
  if (!i || *i < 0 || *i > UINT16_MAX) return std::nullopt;
  return static_cast<uint16_t>(*i);
}

std::string u16_fault(const char* name) { return std::string(name) + " must be an integer from 0 to 65535"; }

}  // namespace

std::variant<OutstationDescription, DescriptionFault> parse_description(const json::Value& params) {
  OutstationDescription d;
  if (const json::Value* channel = params.find("channel")) {
    auto parsed = parse_channel(*channel);
    if (!parsed) return DescriptionFault{BuildStage::CHANNEL, std::move(parsed.error().detail)};
    d.address.channel = *parsed;
  }
  if (d.address.channel.kind == ChannelKind::SERIAL) {
    if (params.find("ipaddr") || params.find("ipport"))
      return DescriptionFault{BuildStage::CHANNEL, "ipaddr and ipport do not go with a serial channel"};
    d.address.ipaddr = d.address.channel.serial.deviceName;
  } else if (d.address.channel.kind == ChannelKind::DIALIN) {
    // The outstation calls in: "status" shows the listener's address and port in their place.
    if (params.find("ipaddr") || params.find("ipport"))
      return DescriptionFault{BuildStage::CHANNEL, "ipaddr and ipport do not go with an outstation that dials in"};
    const auto listen = parse_listen_address(d.address.channel.listen);
    d.address.ipaddr = listen->first;
    d.address.ipport = listen->second;
  } else {
    const json::Value* ipaddr = params.find("ipaddr");
    if (!ipaddr || !ipaddr->is_string()) return DescriptionFault{BuildStage::CHANNEL, "ipaddr must be a text"};
    d.address.ipaddr = ipaddr->as_string();
    const auto ipport = u16(params.find("ipport"));
    if (!ipport) return DescriptionFault{BuildStage::CHANNEL, u16_fault("ipport")};
    d.address.ipport = *ipport;
  }
  const auto outstation = u16(params.find("outstation_addr"));
  if (!outstation) return DescriptionFault{BuildStage::STACK, u16_fault("outstation_addr")};
  d.address.outstation_addr = *outstation;
  const auto master = u16(params.find("master_addr"));
  if (!master) return DescriptionFault{BuildStage::STACK, u16_fault("master_addr")};
  d.address.master_addr = *master;
  if (const json::Value* config = params.find("config")) {
    auto applied = apply_config(*config, d.config);
    if (!applied) return DescriptionFault{BuildStage::STACK, std::move(applied.error().detail)};
    d.config = *applied;
    d.sent_config = config->as_object();
  }
  return d;
}

bool names_endpoint(const json::Object& params) {
  return std::any_of(std::begin(ENDPOINT_MEMBERS), std::end(ENDPOINT_MEMBERS),
                     [&](const char* name) { return params.contains(name); });
}

std::variant<OutstationDescription, DescriptionFault> with_endpoint(const OutstationDescription& now,
                                                                    const json::Object& params) {
  const MasterAddress& a = now.address;
  json::Value form = json::Object{};
  json::Object& add = form.as_object();
  const json::Value* channel = params.find("channel");
  if (channel) add.set("channel", *channel);
  else if (a.channel.sent) add.set("channel", channel_json(a.channel));
  const bool was_serial = a.channel.kind == ChannelKind::SERIAL;
  // What the channel becomes decides whether the old ipaddr and ipport still mean anything.
  bool serial = was_serial;
  if (channel) {
    const json::Value* type = channel->find("type");
    serial = channel->is_object() && type && type->is_string() && type->as_string() == "serial";
  }
  for (const char* name : {"ipaddr", "ipport"}) {
    if (const json::Value* given = params.find(name)) add.set(name, *given);
    else if (!serial && !was_serial)
      add.set(name, name == std::string_view("ipaddr") ? json::Value(a.ipaddr) : json::Value(a.ipport));
  }
  add.set("outstation_addr", a.outstation_addr);
  add.set("master_addr", a.master_addr);
  auto parsed = parse_description(form);
  if (auto* d = std::get_if<OutstationDescription>(&parsed)) {
    d->config = now.config;
    d->sent_config = now.sent_config;
    if (d->address.channel.kind != ChannelKind::SERIAL && d->address.ipaddr.empty())
      return DescriptionFault{BuildStage::CHANNEL, "ipaddr must not be empty"};
  }
  return parsed;
}

bool same_endpoint(const MasterAddress& a, const MasterAddress& b) {
  MasterAddress as_sent = b;
  as_sent.channel.sent = a.channel.sent;
  return a == as_sent;
}

void apply_line_defaults(OutstationDescription& d, size_t others) {
  // This asks whether the member was sent, not what it says: an explicit true is kept even on a
  // shared line.
  const bool asked = d.sent_config && d.sent_config->contains("unsolicited");
  if (d.address.channel.kind == ChannelKind::SERIAL && others > 0 && !asked) d.config.unsolicited = false;
}
