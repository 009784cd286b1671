// SPDX-License-Identifier: Apache-2.0
// Outstation registry operations: "add", "delete", "scan", "status".
#include <variant>

#include "agent/op_call.h"
#include "agent/outstation_description.h"
#include "agent/request_members.h"
#include "console/console.h"
#include "dnp3/app_channel_listener.h"

namespace {

// Roughly the text of one "status" entry, so that the listing is allocated once.
constexpr size_t STATUS_ENTRY_TEXT_SIZE = 128;

// An added outstation settles this long before its reply.
constexpr std::chrono::seconds ADD_SETTLE{5};

// A refused "add" writes the lines its build would have written up to the bad member.
std::string refuse(const DescriptionFault& fault) {
  const AppChannelListener listener;
  Master::announce_channel(&listener);
  if (fault.stage == BuildStage::STACK) Master::announce_stack();
  console::line("Error: " + fault.detail, console::Severity::ERROR);
  return fault.detail;
}

std::string said(std::string fault) {
  console::line("Error: " + fault, console::Severity::ERROR);
  return fault;
}

}  // namespace

Task op_add(OpCall call) {
  Outstations& outstations = call.ctx.outstations;
  // The oid is taken now, whatever happens to the build: oids are never given out twice.
  const int64_t oid = outstations.next_oid();
  auto described = parse_description(call.params);
  if (auto* fault = std::get_if<DescriptionFault>(&described)) co_return call.failed(refuse(*fault));
  OutstationDescription& description = std::get<OutstationDescription>(described);
  // Whatever would listen on this machine's own address is not the outstation meant.
  if (description.address.channel.kind != ChannelKind::SERIAL && description.address.ipaddr.empty()) {
    co_return call.failed(refuse({BuildStage::CHANNEL, "ipaddr must not be empty"}));
  }
  apply_line_defaults(description, count_on_line(
                                       description, outstations, [](const auto& entry) -> const auto& {
                                         return entry.second.description.address;
                                       }));
  const auto source = console::source_for(oid, description.address.endpoint());
  // Scoped apart, not across the wait: other requests write their lines meanwhile.
  auto built = [&] {
    const console::Scope scope(source);
    return outstations.build({oid, std::move(description)});
  }();
  if (auto* failure = std::get_if<std::string>(&built)) {
    const console::Scope scope(source);
    co_return call.failed(said(*failure));
  }
  // Until it is added, after the wait, no other request sees the new outstation.
  co_await call.ctx.waits.sleep(ADD_SETTLE);
  const console::Scope scope(source);
  if (auto fault = outstations.add(std::move(std::get<Outstations::Built>(built)))) co_return call.failed(said(*fault));
  call.params.set("oid", oid);
  co_return Reply::success(std::move(call.params));
}

Task op_delete(OpCall call) {
  console::line("Deleting", console::Severity::INFO);
  if (auto fault = call.ctx.outstations.remove(*call.oid)) return call.failed(said(*fault));
  call.params.set("result", "Outstation Deleted");
  return Reply::success(std::move(call.params));
}

Task op_scan(OpCall call) {
  const json::Value* scan_type = call.params.find("scan_type");
  if (scan_type && scan_type->is_string()) {
    const std::string& type = scan_type->as_string();
    if (type == "scan_slow") call.master->scan_slow();
    if (type == "scan_fast") call.master->scan_fast();
    if (type == "scan_all") call.master->scan_all();
  }
  return Reply::success(std::move(call.params));
}

Task op_status(OpCall call) {
  const Outstations& registry = call.ctx.outstations;
  // Written as text entry by entry: a node per member would cost an allocation each.
  json::Raw listed;
  listed.text.reserve(2 + registry.size() * STATUS_ENTRY_TEXT_SIZE);
  json::ObjectWriter all(listed.text);
  for (const auto& [oid, entry] : registry) {
    const MasterAddress& a = entry.master->describe();
    json::ObjectWriter(all.key(std::to_string(oid)))
        .member("oid", oid)
        .member("IP Address", a.ipaddr)
        .member("Port", a.channel.kind == ChannelKind::SERIAL ? int64_t{a.channel.serial.baud} : int64_t{a.ipport})
        .member("Outstation Address", a.outstation_addr)
        .member("Master Address", a.master_addr)
        .close();
  }
  all.close();
  // Appended, not listed in braces: an initializer list would copy every entry.
  json::Object reply;
  reply.append("Outstations Connected", registry.size());
  reply.append("Outstations", std::move(listed));
  return Reply::success(std::move(reply));
}
