// SPDX-License-Identifier: Apache-2.0
// Outstation registry operations: "add", "delete", "scan", "status".
#include <cmath>
#include <variant>

#include "agent/dialin_listener_choice.h"
#include "agent/op_call.h"
#include "agent/open_files.h"
#include "agent/outstation_description.h"
#include "agent/request_members.h"
#include "console/console.h"
#include "dnp3/app_channel_listener.h"
#include "dnp3/master_application.h"

namespace {

// Roughly the text of one "status" entry, so that the listing is allocated once.
constexpr size_t STATUS_ENTRY_TEXT_SIZE = 128;

// An added outstation settles this long before its reply.
constexpr std::chrono::seconds ADD_SETTLE{5};

// Builds a master of a checked description; the failure text when the stack refuses it.
// Its event records are taken under `oid` from the start, the settling wait included.
std::variant<std::unique_ptr<Master>, std::string> build_master(OpContext& ctx, int64_t oid,
                                                                const OutstationDescription& d) {
  try {
    return std::make_unique<Master>(ctx.manager, d.address, d.config, std::make_shared<AppChannelListener>(),
                                    std::make_shared<MasterApplication>(), 0.0, ctx.records.open(oid));
  } catch (const std::exception& failure) {
    console::line(std::string("Error: ") + failure.what(), console::Severity::ERROR);
    return std::string(failure.what());
  }
}

// A refused "add" writes the lines its build would have written up to the bad member.
std::string refuse(const DescriptionFault& fault) {
  const AppChannelListener listener;
  Master::announce_channel(&listener);
  if (fault.stage == BuildStage::STACK) Master::announce_stack();
  console::line("Error: " + fault.detail, console::Severity::ERROR);
  return fault.detail;
}

// Registers a settled master and rewrites the state file; the fault when the file could not be
// rewritten, and then the master is shut down and forgotten (a master the file does not know of
// would be lost at the next start).
std::optional<std::string> register_master(OpContext& ctx, int64_t oid, std::unique_ptr<Master> master,
                                           std::optional<json::Object> sent_config) {
  ctx.registry.insert(oid, std::move(master), std::move(sent_config));
  if (auto fault = ctx.registry.save()) {
    ctx.registry.remove(oid)->shutdown();
    ctx.records.close(oid);
    console::line("Error: " + *fault, console::Severity::ERROR);
    return fault;
  }
  // Said once, when the registry grows past the limit.
  const uint64_t limit = open_file_limit();
  if (ctx.registry.size() + RESERVED_FILES == limit + 1) {
    console::line(*open_file_shortfall(limit, ctx.registry.size()), console::Severity::WARN);
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> OpContext::registered_oid(const json::Value* oid) const {
  if (!oid) return std::nullopt;
  std::optional<int64_t> id = oid->get_int();
  // 1.0 is the number 1 as much as 1 is.
  if (oid->is_double() && std::abs(oid->as_double()) < 0x1p62 && std::trunc(oid->as_double()) == oid->as_double()) {
    id = static_cast<int64_t>(oid->as_double());
  }
  if (!id || !registry.contains(*id)) return std::nullopt;
  return id;
}

Task op_add(OpCall call) {
  OpContext& ctx = call.ctx;
  // The oid is taken now, whatever happens to the build: oids are never given out twice.
  const int64_t oid = ctx.registry.next_oid();
  auto described = parse_description(call.params);
  if (auto* fault = std::get_if<DescriptionFault>(&described)) co_return call.failed(refuse(*fault));
  OutstationDescription& description = std::get<OutstationDescription>(described);
  // Whatever would listen on this machine's own address is not the outstation meant.
  if (description.address.channel.kind != ChannelKind::SERIAL && description.address.ipaddr.empty()) {
    co_return call.failed(refuse({BuildStage::CHANNEL, "ipaddr must not be empty"}));
  }
  if (ctx.dialin) {
    if (auto fault = find_listener(*ctx.dialin, ctx.registry, oid, description.address))
      co_return call.failed(refuse({BuildStage::CHANNEL, *fault}));
  }
  apply_line_defaults(description, count_on_line(
                                       description, ctx.registry,
                                       [](const auto& entry) -> const auto& { return entry.second->describe(); }));
  const auto source = console::source_for(oid, description.address.endpoint());
  std::variant<std::unique_ptr<Master>, std::string> built;
  {
    // Not across the wait below: other requests write their lines meanwhile.
    const console::Scope scope(source);
    built = build_master(ctx, oid, description);
  }
  if (auto* failure = std::get_if<std::string>(&built)) {
    ctx.records.close(oid);
    co_return call.failed(*failure);
  }
  // Until its reply, no other request sees the new outstation.
  std::unique_ptr<Master> master = std::move(std::get<std::unique_ptr<Master>>(built));
  co_await ctx.waits.sleep(ADD_SETTLE);
  std::optional<std::string> fault;
  {
    const console::Scope scope(source);
    fault = register_master(ctx, oid, std::move(master), std::move(description.sent_config));
  }
  if (fault) co_return call.failed(*fault);
  call.params.set("oid", oid);
  co_return Reply::success(std::move(call.params));
}

Task op_delete(OpCall call) {
  OpContext& ctx = call.ctx;
  console::line("Deleting", console::Severity::INFO);
  if (auto fault = ctx.registry.save(/*leaving_out=*/*call.oid)) {
    console::line("Error: " + *fault, console::Severity::ERROR);
    return call.failed(*fault);
  }
  // The registry held the master's only hold on its channel.
  ctx.registry.remove(*call.oid)->disable();
  ctx.records.close(*call.oid);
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
  const Registry& registry = call.ctx.registry;
  // Written as text entry by entry: a node per member would cost an allocation each.
  json::Raw listed;
  listed.text.reserve(2 + registry.size() * STATUS_ENTRY_TEXT_SIZE);
  json::ObjectWriter all(listed.text);
  for (const auto& [oid, master] : registry) {
    const MasterAddress& a = master->describe();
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
