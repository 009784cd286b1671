#include "agent/agent.h"

#include <thread>

#include "console/console.h"
#include "server/api.h"

namespace {

std::string with_article(const json::Value& v) {
  const std::string kind = v.kind();
  if (v.is_null()) return kind;
  return (kind == "array" || kind == "object" ? "an " : "a ") + kind;
}

}  // namespace

Agent::Agent(std::optional<std::string> ipaddr, std::optional<int64_t> ipport)
    : log_handler(dnp3::ConsoleLogger::Create()),
      manager(std::make_unique<dnp3::DNP3Manager>(1, log_handler)),
      server(std::make_unique<Server>(std::move(ipaddr), ipport, [this](Request& r) { req_handler(r); })) {}

Agent::Agent(WithoutServer)
    : log_handler(dnp3::ConsoleLogger::Create()), manager(std::make_unique<dnp3::DNP3Manager>(1, log_handler)) {}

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

int64_t Agent::next_oid() { return ++last_oid; }

void Agent::req_handler(Request& request) {
  console::line("agent_req_handler: " + json::write(*request.req));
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
  const std::string_view name = op->is_string() ? std::string_view(op->as_string()) : std::string_view();
  if (!op->is_string()) {
    request.error("Invalid Operation", "This operation is not supported");
  } else if (name == api::OP_ADD) {
    handle_add(request);
  } else if (name == api::OP_STOP) {
    handle_stop(request);
  } else if (name == api::OP_DEL) {
    handle_delete(request);
  } else if (name == api::OP_READ) {
    handle_read(request);
  } else if (name == api::OP_WRITE) {
    handle_write(request);
  } else if (name == api::OP_SCAN) {
    handle_scan(request);
  } else if (name == api::OP_STATUS) {
    handle_status(request);
  } else {
    request.error("Invalid Operation", "This operation is not supported");
  }
}

void Agent::handle_stop(Request& request) {
  console::line("Stopping Server");
  request.success();
  wait(std::chrono::seconds(3));
  stop();
}
