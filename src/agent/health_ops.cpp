// SPDX-License-Identifier: Apache-2.0
// Outstation health: "health".
#include <span>
#include <vector>

#include "agent/health_text.h"
#include "agent/operations.h"
#include "agent/request_members.h"

// Answers with the health of one outstation, or of the whole registry when "oid" is absent or
// null. The clock is read once, so all ages in a reply are measured from the same instant, and
// both paths share one writer.
Reply op_health(OpContext& ctx, Request& request) {
  const json::Value* asked = request.req->find("oid");
  const auto now = ctx.clock();
  json::Raw reply{request.take_reply_room()};
  if (!asked || asked->is_null()) {
    std::vector<HealthEntry> entries;
    entries.reserve(ctx.registry.size());
    for (const auto& [oid, master] : ctx.registry) entries.push_back({oid, master->health(now)});
    write_health_reply(reply.text, entries);
  } else {
    const auto oid = ctx.registered_oid(asked);
    // An "oid" that selects nothing is an error, not an empty listing.
    if (!oid) return Reply::error("Health Failed", NOT_CONNECTED);
    // One entry needs no listing of its own.
    const HealthEntry one{*oid, ctx.registry.at(*oid).health(now)};
    write_health_reply(reply.text, std::span<const HealthEntry>(&one, 1));
  }
  return Reply::text(std::move(reply));
}
