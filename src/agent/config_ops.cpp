// SPDX-License-Identifier: Apache-2.0
// Per-outstation settings: "configure" and "describe".
#include <algorithm>

#include "agent/channel_member.h"
#include "agent/object_params.h"
#include "agent/op_call.h"
#include "agent/outstation_description.h"
#include "agent/outstation_settings.h"
#include "agent/request_members.h"

namespace {

// Gives JSON null when there is no error, so "last_channel_error" is present in each description
// either way.
json::Value channel_error_json(const std::optional<LastChannelError>& error) {
  if (!error) return json::Value();
  return json::Object{{"kind", std::string(dnp3::ChannelErrorKindToString(error->kind))},
                      {"detail", error->detail},
                      {"at", error->at_ms}};
}

// "describe"'s reply: the whole effective description and how its link stands.
Reply description_of(const OpContext& ctx, int64_t oid, const Master& master) {
  // The address, settings and errors are read from `master`, while the outstations sharing its
  // endpoint come from the registry under `oid`; both arguments must therefore name the same
  // outstation.
  const MasterAddress& a = master.describe();
  const auto last_error = master.last_error();
  // Uses the context's clock rather than steady_clock directly, so that a clock driven by hand
  // also drives this age.
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(ctx.clock() - master.channel_since());
  json::Object described{{"oid", oid},
                         {"ipaddr", a.ipaddr},
                         {"ipport", a.ipport},
                         {"outstation_addr", a.outstation_addr},
                         {"master_addr", a.master_addr},
                         {"config", config_json(master.settings())},
                         {"channel", channel_json(a.channel)},
                         {"endpoint", a.endpoint()}};
  // Only when another outstation is on its endpoint: the mistake it points at is rare.
  if (const auto others = ctx.outstations.same_endpoint_as(oid); !others.empty()) {
    json::Array oids;
    for (const int64_t other : others) oids.emplace_back(other);
    described.append("same_endpoint_as", std::move(oids));
  }
  described.append("last_error", last_error ? json::Value(*last_error) : json::Value());
  described.append("last_channel_error", channel_error_json(master.channel_error()));
  // An age is never reported below zero: if the clock reads earlier than the channel's last
  // change, the reply says 0.
  described.append("channel_since_s", std::max<int64_t>(0, since.count()));
  // After the first attribute read only, so that a description without one reads as before.
  if (const auto attributes = master.last_attributes())
    described.append("attributes", attributes_json(attributes->values));
  return Reply::success(std::move(described));
}

}  // namespace

// Applies "config", a new endpoint, or both. All changes are made to a copy of the description,
// and the registry is touched only by reconfigure, so a request refused before that call leaves
// the outstation as it was. The oid must be set and registered, since it is looked up here without
// a test.
Task op_configure(OpCall call) {
  const int64_t oid = *call.oid;
  Outstations& outstations = call.ctx.outstations;
  const json::Value* config = call.params.find("config");
  const bool moves = names_endpoint(call.params);
  if (!config && !moves) return call.failed("The request's \"params\" has no \"config\" object");
  OutstationDescription changed = outstations.find(oid)->description;
  if (moves) {
    auto moved = with_endpoint(changed, call.params);
    if (auto* fault = std::get_if<DescriptionFault>(&moved)) return call.failed(fault->detail);
    changed = std::move(std::get<OutstationDescription>(moved));
  }
  // `changed.config` holds the effective settings, whereas `sent_config` gathers only what clients
  // have sent, over earlier requests and this one. The move below needs that difference to tell a
  // chosen value from a default.
  if (config) {
    auto applied = apply_config(*config, changed.config);
    if (!applied) return call.failed(applied.error());
    changed.config = *applied;
    changed.sent_config = merge_config(changed.sent_config.value_or(json::Object{}), config->as_object());
  }
  // Must follow the merge above: an "unsolicited" sent with this very request then counts as
  // chosen and is kept, while one that nobody sent goes back to the default before the line
  // defaults are applied.
  if (moves) {
    // Whether it now shares a serial line decides its unsolicited default afresh.
    if (!changed.sent_config || !changed.sent_config->contains("unsolicited"))
      changed.config.unsolicited = OutstationConfig{}.unsolicited;
    // The registry still holds this outstation at its old address, so its own entry is answered
    // with an empty address and does not count as a neighbour on its line. `elsewhere` is static
    // because the lambda returns a reference, which must outlive the call.
    apply_line_defaults(changed, count_on_line(changed, outstations, [&](const auto& entry) -> const MasterAddress& {
                          static const MasterAddress elsewhere;
                          return entry.first == oid ? elsewhere : entry.second.description.address;
                        }));
  }
  if (auto fault = outstations.reconfigure(oid, changed)) return call.failed(*fault);
  // A move answers with the full description, read after reconfigure through a fresh lookup of the
  // master; a change of settings alone answers with the resulting "config".
  if (moves) return description_of(call.ctx, oid, outstations.at(oid));
  return Reply::success(json::Object{{"config", config_json(changed.config)}});
}

// Needs both the oid and the master set in the call, as it dereferences both.
Task op_describe(OpCall call) { return description_of(call.ctx, *call.oid, *call.master); }
