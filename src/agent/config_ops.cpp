// SPDX-License-Identifier: Apache-2.0
// Per-outstation settings: "configure" and "describe".
#include <algorithm>

#include "agent/channel_member.h"
#include "agent/op_call.h"
#include "agent/outstation_settings.h"
#include "agent/request_members.h"

Task op_configure(OpCall call) {
  const int64_t oid = *call.oid;
  const json::Value* config = call.params.find("config");
  if (!config) return call.failed("The request's \"params\" has no \"config\" object");
  OutstationDescription changed = call.ctx.outstations.find(oid)->description;
  if (auto fault = apply_config(*config, changed.config)) return call.failed(*fault);
  changed.sent_config = merge_config(changed.sent_config.value_or(json::Object{}), config->as_object());
  if (auto fault = call.ctx.outstations.reconfigure(oid, changed)) return call.failed(*fault);
  return Reply::success(json::Object{{"config", config_json(changed.config)}});
}

Task op_describe(OpCall call) {
  const Master& master = *call.master;
  const MasterAddress& a = master.describe();
  const auto last_error = master.last_error();
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(call.ctx.clock() - master.channel_since());
  return Reply::success(json::Object{{"oid", *call.oid},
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
