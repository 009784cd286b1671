// SPDX-License-Identifier: Apache-2.0
// Outstation health: "health".
#include <span>
#include <vector>

#include "agent/file_progress.h"
#include "agent/health_text.h"
#include "agent/op_call.h"
#include "agent/request_members.h"

// Answers "health" by taking readings and having write_health_reply append them to a buffer
// obtained from the request. Without a master it reports each registered outstation and passes the
// dial-in listeners along; with one it reports that outstation alone.
Task op_health(OpCall call) {
  // One clock reading serves the whole listing, so its ages share a reference time.
  const auto now = call.ctx.clock();
  json::Raw reply{call.request.take_reply_room()};
  if (!call.master) {
    const Outstations& registry = call.ctx.outstations;
    std::vector<HealthEntry> entries;
    entries.reserve(registry.size());
    for (const auto& [oid, entry] : registry)
      entries.push_back({oid, entry.master->health(now), file_progress_text(oid)});
    write_health_reply(reply.text, entries, call.ctx.dialin);
  } else {
    // One entry needs no listing of its own.
    const HealthEntry one{*call.oid, call.master->health(now), file_progress_text(*call.oid)};
    write_health_reply(reply.text, std::span<const HealthEntry>(&one, 1));
  }
  return Reply::text(std::move(reply), ReplyStatus::SUCCESS);
}
