#include "agent/agent.h"

#include "agent/open_files.h"

#include <thread>

#include "console/console.h"
#include "dnp3/app_channel_listener.h"
#include "dnp3/master_application.h"
#include "server/api.h"

namespace {

std::string with_article(const json::Value& v) {
  std::string kind = v.kind();
  if (v.is_null()) return kind;
  return (kind == "array" || kind == "object" ? "an " : "a ") + kind;
}

Registry make_registry(const AgentOptions& options) {
  return options.state_file ? Registry(*options.state_file) : Registry();
}

}  // namespace

Agent::Agent(std::optional<std::string> ipaddr, std::optional<int64_t> ipport, const AgentOptions& options)
    : outstations(make_registry(options)),
      log_handler(dnp3::ConsoleLogger::Create(false, console::write_line)),
      manager(std::make_unique<dnp3::DNP3Manager>(1, log_handler)),
      server(std::make_unique<Server>(std::move(ipaddr), ipport, [this](Request& r) { req_handler(r); })) {
  server->on_stop_signal = [this] { stop_on_signal(); };
  // The console lines of one pass go out in one write, before the loop blocks again.
  server->set_block_hooks(
      [this] {
        control_metrics->set_connections(server->connections.size());
        console::release();
      },
      console::hold);
  restore_outstations();
}

Agent::Agent(WithoutServer, const AgentOptions& options)
    : outstations(make_registry(options)),
      log_handler(dnp3::ConsoleLogger::Create(false, console::write_line)),
      manager(std::make_unique<dnp3::DNP3Manager>(1, log_handler)) {}

Agent::~Agent() {
  // Masters go before the manager whose worker thread runs them.
  outstations.clear();
}

void Agent::run() {
  if (server) server->run();
}

void Agent::stop() {
  stopped = true;
  if (server) server->stop();
}

void Agent::restore_outstations() {
  const RegistryState* restorable = outstations.restorable();
  if (!restorable || restorable->outstations.empty()) return;
  if (auto shortfall = open_file_shortfall(open_file_limit(), restorable->outstations.size()))
    console::line(*shortfall);
  const auto no_wait = [](std::chrono::seconds) {};
  // Built together, they would all poll in the same instant every period: each gets its own phase.
  const double count = static_cast<double>(restorable->outstations.size());
  size_t position = 0;
  for (const auto& [oid, a] : restorable->outstations) {
    try {
      outstations.insert(
          oid, std::make_unique<Master>(*manager, a.ipaddr, a.ipport, a.outstation_addr, a.master_addr,
                                        std::make_shared<AppChannelListener>(), std::make_shared<MasterApplication>(),
                                        no_wait, static_cast<double>(position++) / count));
    } catch (const std::exception& failure) {
      throw StateFileError("state file " + *outstations.state_path() + ": outstation " + std::to_string(oid) +
                           " cannot be built: " + failure.what());
    }
  }
  // One settling wait for all of them together.
  wait(std::chrono::seconds(5));
  console::line("Restored " + std::to_string(outstations.size()) + " outstations from " + *outstations.state_path());
}

void Agent::req_handler(Request& request) {
  const RequestRecorder recorded(*control_metrics, request);
  if (console::detailed()) console::detail("agent_req_handler: " + json::write(*request.req));
  const json::Value& req = *request.req;
  if (!req.is_object()) {
    request.error("Request error: not an object", "A request must be a JSON object; this one is " + with_article(req));
    return;
  }
  const json::Value* op = req.find("op");
  if (!op || op->is_null()) {
    request.error("Request error: missing op");
    return;
  }
  const Dispatcher::Handler* handler = op->is_string() ? operations.find(op->as_string()) : nullptr;
  if (!handler) {
    request.error("Invalid Operation", "This operation is not supported");
    return;
  }
  (*handler)(request);
}

Dispatcher Agent::make_operations() {
  Dispatcher d;
  d.add(api::OP_ADD, [this](Request& r) { handle_add(r); });
  d.add(api::OP_STOP, [this](Request& r) { handle_stop(r); });
  d.add(api::OP_DEL, [this](Request& r) { handle_delete(r); });
  d.add(api::OP_READ, [this](Request& r) { handle_read(r); });
  d.add(api::OP_WRITE, [this](Request& r) { handle_write(r); });
  d.add(api::OP_SCAN, [this](Request& r) { handle_scan(r); });
  d.add(api::OP_STATUS, [this](Request& r) { handle_status(r); });
  d.add(api::OP_HEALTH, [this](Request& r) { handle_health(r); });
  return d;
}

void Agent::handle_stop(Request& request) {
  console::line("Stopping Server");
  request.success();
  wait(std::chrono::seconds(3));
  stop();
}

void Agent::stop_on_signal() {
  console::line("Stopping Server");
  stop();
}
