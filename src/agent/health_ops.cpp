// Outstation health: "health".
#include "agent/agent.h"
#include "agent/request_members.h"

namespace {

json::Value optional_value(const auto& v) { return v ? json::Value(*v) : json::Value(); }

// Roughly the text of one entry, so that the listing is allocated once.
constexpr size_t ENTRY_TEXT_SIZE = 256;

void write_entry(json::ObjectWriter& listed, int64_t oid, const OutstationHealth& h) {
  json::ObjectWriter entry(listed.key(std::to_string(oid)));
  entry.member("oid", oid);
  entry.member("channel", h.channel);
  entry.member("online", h.online);
  entry.member("data_age_s", optional_value(h.data_age_s));
  entry.member("integrity_age_s", optional_value(h.integrity_age_s));
  entry.member("iin", optional_value(h.iin));
  entry.member("connects", h.connects);
  entry.member("disconnects", h.disconnects);
  entry.member("timeouts", h.timeouts);
  entry.member("bad_responses", h.bad_responses);
  entry.member("unsolicited", h.unsolicited);
  entry.member("stale", h.stale);
  entry.close();
}

}  // namespace

void Agent::handle_health(Request& request) {
  const json::Value* asked = request.req->find("oid");
  const auto now = clock();
  // The entries are written as text as they are made: a node per member would cost an allocation
  // each.
  json::Raw listed;
  if (!asked || asked->is_null()) {
    listed.text.reserve(2 + outstations.size() * ENTRY_TEXT_SIZE);
    json::ObjectWriter all(listed.text);
    for (const auto& [oid, master] : outstations) write_entry(all, oid, master->health(now));
    all.close();
  } else {
    const auto oid = registered_oid(asked);
    if (!oid) {
      request.error("Health Failed", NOT_CONNECTED);
      return;
    }
    listed.text.reserve(2 + ENTRY_TEXT_SIZE);
    json::ObjectWriter one(listed.text);
    write_entry(one, *oid, outstations.find(*oid)->health(now));
    one.close();
  }
  // Appended, not listed in braces: an initializer list would copy every entry.
  json::Object reply;
  reply.append("Outstations", std::move(listed));
  request.success(std::move(reply));
}
