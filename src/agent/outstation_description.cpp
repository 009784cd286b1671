// SPDX-License-Identifier: Apache-2.0
#include "agent/outstation_description.h"

#include "agent/channel_member.h"
#include "agent/outstation_settings.h"
#include "dnp3/dialin_listeners.h"

namespace {

std::optional<uint16_t> u16(const json::Value* v) {
  const auto i = v ? v->get_int() : std::nullopt;
  if (!i || *i < 0 || *i > UINT16_MAX) return std::nullopt;
  return static_cast<uint16_t>(*i);
}

std::string u16_fault(const char* name) { return std::string(name) + " must be an integer from 0 to 65535"; }

}  // namespace

std::variant<OutstationDescription, DescriptionFault> parse_description(const json::Value& params) {
  OutstationDescription d;
  if (const json::Value* channel = params.find("channel")) {
    auto parsed = parse_channel(*channel);
    if (auto* fault = std::get_if<std::string>(&parsed)) return DescriptionFault{BuildStage::CHANNEL, *fault};
    d.address.channel = std::get<ChannelChoice>(parsed);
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
    if (auto fault = apply_config(*config, d.config)) return DescriptionFault{BuildStage::STACK, *fault};
    d.sent_config = config->as_object();
  }
  return d;
}

void apply_line_defaults(OutstationDescription& d, size_t others) {
  const bool asked = d.sent_config && d.sent_config->contains("unsolicited");
  if (d.address.channel.kind == ChannelKind::SERIAL && others > 0 && !asked) d.config.unsolicited = false;
}
