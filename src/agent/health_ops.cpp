// Outstation health: "health".
#include "agent/agent.h"
#include "agent/request_members.h"

namespace {

json::Value optional_value(const auto& v) { return v ? json::Value(*v) : json::Value(); }

json::Object health_entry(int64_t oid, const OutstationHealth& h) {
  json::Object entry;
  entry.reserve(12);
  entry.append("oid", oid);
  entry.append("channel", h.channel);
  entry.append("online", h.online);
  entry.append("data_age_s", optional_value(h.data_age_s));
  entry.append("integrity_age_s", optional_value(h.integrity_age_s));
  entry.append("iin", optional_value(h.iin));
  entry.append("connects", h.connects);
  entry.append("disconnects", h.disconnects);
  entry.append("timeouts", h.timeouts);
  entry.append("bad_responses", h.bad_responses);
  entry.append("unsolicited", h.unsolicited);
  entry.append("stale", h.stale);
  return entry;
}

}  // namespace

void Agent::handle_health(Request& request) {
  const json::Value* asked = request.req->find("oid");
  const auto now = clock();
  json::Object listed;
  if (!asked || asked->is_null()) {
    listed.reserve(outstations.size());
    for (const auto& [oid, master] : outstations) {
      listed.append(std::to_string(oid), health_entry(oid, master->health(now)));
    }
  } else {
    const auto oid = registered_oid(asked);
    if (!oid) {
      request.error("Health Failed", NOT_CONNECTED);
      return;
    }
    listed.append(std::to_string(*oid), health_entry(*oid, outstations.find(*oid)->health(now)));
  }
  // Appended, not listed in braces: an initializer list would copy every entry.
  json::Object reply;
  reply.append("Outstations", std::move(listed));
  request.success(std::move(reply));
}
