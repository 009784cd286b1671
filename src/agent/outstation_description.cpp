// SPDX-License-Identifier: Apache-2.0
#include "agent/outstation_description.h"

#include "agent/outstation_settings.h"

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
  const json::Value* ipaddr = params.find("ipaddr");
  if (!ipaddr || !ipaddr->is_string()) return DescriptionFault{BuildStage::CHANNEL, "ipaddr must be a text"};
  d.address.ipaddr = ipaddr->as_string();
  const auto ipport = u16(params.find("ipport"));
  if (!ipport) return DescriptionFault{BuildStage::CHANNEL, u16_fault("ipport")};
  d.address.ipport = *ipport;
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
