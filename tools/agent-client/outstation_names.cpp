// SPDX-License-Identifier: Apache-2.0
#include "outstation_names.h"

#include <rapidjson/document.h>

namespace client {
namespace {

// A table of more outstations than this goes without names rather than with a request per row.
constexpr size_t MAX_NAMED_ROWS = 5000;

std::string name_in_description(const std::string& reply) {
  rapidjson::Document d;
  d.Parse(reply.data(), reply.size());
  if (d.HasParseError() || !d.IsObject()) return "";
  const auto params = d.FindMember("params");
  if (params == d.MemberEnd() || !params->value.IsObject()) return "";
  const auto config = params->value.FindMember("config");
  if (config == params->value.MemberEnd() || !config->value.IsObject()) return "";
  const auto name = config->value.FindMember("name");
  if (name == config->value.MemberEnd() || !name->value.IsString()) return "";
  return {name->value.GetString(), name->value.GetStringLength()};
}

}  // namespace

OutstationNames outstation_names(ControlLink& link, const std::string& reply, std::chrono::milliseconds timeout) {
  OutstationNames names;
  rapidjson::Document d;
  d.Parse(reply.data(), reply.size());
  if (d.HasParseError() || !d.IsObject()) return names;
  const auto params = d.FindMember("params");
  if (params == d.MemberEnd() || !params->value.IsObject()) return names;
  const auto rows = params->value.FindMember("Outstations");
  if (rows == params->value.MemberEnd() || !rows->value.IsObject() || rows->value.MemberCount() > MAX_NAMED_ROWS)
    return names;
  for (const auto& row : rows->value.GetObject()) {
    if (!row.value.IsObject()) continue;
    const auto oid = row.value.FindMember("oid");
    if (oid == row.value.MemberEnd() || !oid->value.IsInt64()) continue;
    const std::string id = std::to_string(oid->value.GetInt64());
    const auto described = link.exchange(R"({"op": "describe", "oid": )" + id + "}", timeout);
    if (!described) break;
    if (std::string name = name_in_description(*described); !name.empty()) names.emplace(id, std::move(name));
  }
  return names;
}

}  // namespace client
