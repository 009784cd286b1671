// Outstation health: "health".
#include <vector>

#include "agent/agent.h"
#include "agent/health_text.h"
#include "agent/request_members.h"

void Agent::handle_health(Request& request) {
  const json::Value* asked = request.req->find("oid");
  const auto now = clock();
  std::vector<HealthEntry> entries;
  if (!asked || asked->is_null()) {
    entries.reserve(outstations.size());
    for (const auto& [oid, master] : outstations) entries.push_back({oid, master->health(now)});
  } else {
    const auto oid = registered_oid(asked);
    if (!oid) {
      request.error("Health Failed", NOT_CONNECTED);
      return;
    }
    entries.push_back({*oid, outstations.find(*oid)->health(now)});
  }
  json::Raw reply{request.take_reply_room()};
  write_health_reply(reply.text, entries);
  request.resp = std::move(reply);
}
