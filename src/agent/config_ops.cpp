// SPDX-License-Identifier: Apache-2.0
// Per-outstation settings: "configure" and "describe".
#include <algorithm>

#include "agent/channel_member.h"
#include "agent/operations.h"
#include "agent/outstation_settings.h"
#include "agent/request_members.h"

// Changes or reports the settings of one registered outstation. Both operations turn the request's
// "oid" into a registered one first, and only then fetch its Master from the registry. A change is
// tried on a copy, merged with the members sent earlier and saved; the running Master and the
// registry's record follow only after that, so a failure on the way leaves both as they were.
// Describing only reads, and reports the full settings together with the state of the channel.
Reply op_configure(OpContext& ctx, Request& request) {
  const auto oid = ctx.registered_oid(request.req->find("oid"));
  if (!oid) return Reply::error("Configure Failed", NOT_CONNECTED);
  const json::Value* params = request.req->find("params");
  if (!params || !params->is_object()) return Reply::error("Configure Failed", NO_PARAMS);
  const json::Value* config = params->find("config");
  if (!config) return Reply::error("Configure Failed", "The request's \"params\" has no \"config\" object");
  Master& master = ctx.registry.at(*oid);
  // A copy, so that a config refused by apply_config cannot leave the running Master half changed.
  OutstationConfig changed = master.settings();
  if (auto fault = apply_config(*config, changed)) return Reply::error("Configure Failed", *fault);
  const json::Object* earlier = ctx.registry.sent_config(*oid);
  // Kept apart from `changed`: this holds the members clients have sent, while `changed` holds the
  // full settings. With nothing recorded yet, the merge starts from an empty object.
  json::Object sent = merge_config(earlier ? *earlier : json::Object{}, config->as_object());
  // The file first: a change it does not hold would be lost at the next start.
  if (auto fault = ctx.registry.save(std::nullopt, {*oid, &sent})) return Reply::error("Configure Failed", *fault);
  // The save has succeeded by now. `sent` may be moved from only after it, because the save was
  // given a pointer to it.
  master.reconfigure(changed);
  ctx.registry.set_sent_config(*oid, std::move(sent));
  return Reply::success(json::Object{{"config", config_json(changed)}});
}

Reply op_describe(OpContext& ctx, Request& request) {
  const auto oid = ctx.registered_oid(request.req->find("oid"));
  if (!oid) return Reply::error("Describe Failed", NOT_CONNECTED);
  const Master& master = ctx.registry.at(*oid);
  const MasterAddress& a = master.describe();
  const auto last_error = master.last_error();
  // The cast drops fractions, so 2.9 seconds reads as 2. The clock can be replaced, and one that
  // reads earlier than the channel's time would give a negative age, which the reply raises to 0.
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(ctx.clock() - master.channel_since());
  return Reply::success(json::Object{{"oid", *oid},
                                     {"ipaddr", a.ipaddr},
                                     {"ipport", a.ipport},
                                     {"outstation_addr", a.outstation_addr},
                                     {"master_addr", a.master_addr},
                                     {"config", config_json(master.settings())},
                                     {"channel", channel_json(a.channel)},
                                     {"endpoint", a.endpoint()},
                                     {"last_error", last_error ? json::Value(*last_error) : json::Value()},
                                     {"channel_since_s", std::max<int64_t>(0, since.count())}});
}
