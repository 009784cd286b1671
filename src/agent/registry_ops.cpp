// Outstation registry operations: "add", "delete", "scan", "status".
#include <cmath>

#include "agent/agent.h"
#include "agent/open_files.h"
#include "agent/request_members.h"
#include "console/console.h"
#include "dnp3/app_channel_listener.h"
#include "dnp3/master_application.h"

namespace {

// Roughly the text of one "status" entry, so that the listing is allocated once.
constexpr size_t STATUS_ENTRY_TEXT_SIZE = 128;

std::optional<std::string> text_of(const json::Value& value) {
  return value.is_string() ? std::optional<std::string>(value.as_string()) : std::nullopt;
}

}  // namespace

std::optional<int64_t> Agent::registered_oid(const json::Value* oid) const {
  if (!oid) return std::nullopt;
  std::optional<int64_t> id = oid->get_int();
  // 1.0 is the number 1 as much as 1 is.
  if (oid->is_double() && std::abs(oid->as_double()) < 0x1p62 && std::trunc(oid->as_double()) == oid->as_double()) {
    id = static_cast<int64_t>(oid->as_double());
  }
  if (!id || !outstations.contains(*id)) return std::nullopt;
  return id;
}

std::variant<int64_t, std::string> Agent::add_outstation(const json::Value& ipaddr, const json::Value& ipport,
                                                         const json::Value& outstation_addr,
                                                         const json::Value& master_addr) {
  const int64_t oid = next_oid();
  try {
    outstations.insert(oid,
                       std::make_unique<Master>(*manager, text_of(ipaddr), ipport.get_int(), outstation_addr.get_int(),
                                                master_addr.get_int(), std::make_shared<AppChannelListener>(),
                                                std::make_shared<MasterApplication>(), wait));
  } catch (const std::exception& failure) {
    console::line(std::string("Error: ") + failure.what());
    return std::string(failure.what());
  }
  if (auto fault = outstations.save()) {
    // A master the file does not know of would be lost at the next start: keep none.
    outstations.remove(oid)->shutdown();
    console::line("Error: " + *fault);
    return *fault;
  }
  // Said once, when the registry grows past the limit.
  const uint64_t limit = open_file_limit();
  if (outstations.size() + RESERVED_FILES == limit + 1) console::line(*open_file_shortfall(limit, outstations.size()));
  return oid;
}

void Agent::handle_add(Request& request) {
  json::Value* params = request.req->find("params");
  if (!params || !params->is_object()) {
    request.error("Add Failed", NO_PARAMS);
    return;
  }
  const auto result = add_outstation(member(*params, "ipaddr"), member(*params, "ipport"),
                                     member(*params, "outstation_addr"), member(*params, "master_addr"));
  if (const auto* failure = std::get_if<std::string>(&result)) {
    request.error("Add Failed", *failure);
    return;
  }
  params->as_object().set("oid", std::get<int64_t>(result));
  request.success(std::move(*params));
}

std::variant<std::string, Agent::Failure> Agent::del_outstation(int64_t oid) {
  if (auto fault = outstations.save(/*leaving_out=*/oid)) {
    console::line("Error: " + *fault);
    return Failure{*fault};
  }
  // The registry held the master's only hold on its channel.
  outstations.remove(oid)->disable();
  return "Outstation Deleted";
}

void Agent::handle_delete(Request& request) {
  const auto oid = registered_oid(request.req->find("oid"));
  if (!oid) {
    request.error("Delete Failed", NOT_CONNECTED);
    return;
  }
  console::line("Deleting");
  const auto deleted = del_outstation(*oid);
  if (const auto* failure = std::get_if<Failure>(&deleted)) {
    request.error("Delete Failed", failure->text);
    return;
  }
  const std::string& result = std::get<std::string>(deleted);
  json::Value* params = request.req->find("params");
  json::Value reply = params && params->is_object() ? std::move(*params) : json::Value(json::Object{});
  reply.as_object().set("result", result);
  request.success(std::move(reply));
}

void Agent::scan_slow(int64_t oid) { outstations.find(oid)->scan_slow(); }

void Agent::scan_fast(int64_t oid) { outstations.find(oid)->scan_fast(); }

void Agent::scan_all(int64_t oid) { outstations.find(oid)->scan_all(); }

void Agent::handle_scan(Request& request) {
  json::Value* params = request.req->find("params");
  if (!params || !params->is_object()) {
    request.error("Scan Failed", NO_PARAMS);
    return;
  }
  const json::Value& scan_type = member(*params, "scan_type");
  const auto oid = registered_oid(request.req->find("oid"));
  if (!oid) {
    request.error("Scan Failed", NOT_CONNECTED);
    return;
  }
  if (scan_type.is_string()) {
    const std::string& type = scan_type.as_string();
    if (type == "scan_slow") scan_slow(*oid);
    if (type == "scan_fast") scan_fast(*oid);
    if (type == "scan_all") scan_all(*oid);
  }
  request.success(std::move(*params));
}

void Agent::handle_status(Request& request) {
  // Written as text entry by entry: a node per member would cost an allocation each.
  json::Raw listed;
  listed.text.reserve(2 + outstations.size() * STATUS_ENTRY_TEXT_SIZE);
  json::ObjectWriter all(listed.text);
  for (const auto& [oid, master] : outstations) {
    const MasterAddress& a = master->describe();
    json::ObjectWriter(all.key(std::to_string(oid)))
        .member("oid", oid)
        .member("IP Address", a.ipaddr)
        .member("Port", a.ipport)
        .member("Outstation Address", a.outstation_addr)
        .member("Master Address", a.master_addr)
        .close();
  }
  all.close();
  // Appended, not listed in braces: an initializer list would copy every entry.
  json::Object reply;
  reply.append("Outstations Connected", outstations.size());
  reply.append("Outstations", std::move(listed));
  request.success(std::move(reply));
}
