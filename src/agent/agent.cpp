// SPDX-License-Identifier: Apache-2.0
#include "agent/agent.h"

#include <set>

#include "agent/dispatcher.h"
#include "agent/op_call.h"
#include "agent/open_files.h"
#include "agent/outstation_description.h"
#include "agent/service_notify.h"
#include "console/console.h"
#include "console/json_stack_log.h"
#include "console/line_writer.h"

namespace {

std::string with_article(const json::Value& v) {
  std::string kind = v.kind();
  if (v.is_null()) return kind;
  return (kind == "array" || kind == "object" ? "an " : "a ") + kind;
}

RecordsOptions records_options(const AgentOptions& options, const Outstations& registry) {
  const RegistryState* state = registry.restorable();
  RecordsOptions records{
      options.events_memory_mib << 20, options.events_file, options.events_writer,
      EventOidSource{registry.state_path() ? *registry.state_path() : std::string(), state ? state->next_oid : 1}};
  records.writer.report = [](const std::string& line) { console::line(line, console::Severity::ERROR); };
  return records;
}

}  // namespace

Agent::Agent(std::optional<std::string> ipaddr, std::optional<int64_t> ipport, const AgentOptions& options)
    : Agent(WithoutServer{}, options) {
  server_ = std::make_unique<Server>(
      loop_, std::move(ipaddr), ipport, [this](Request& r) { return handle(r); },
      ConnectionOptions{.send_while_waiting = concurrent_,
                        .answered = [this](const Request& r, std::chrono::nanoseconds took) { record(r, took); },
                        .released = [this](const PushTarget* client) { push_.unsubscribe(client); }});
  loop_.on_stop_signal = [this] { stop_on_signal(); };
  // The console lines of one pass go out in one write, before the loop blocks again.
  loop_.set_wait_hooks(
      [this] {
        control_metrics_->set_connections(server_->open_connections());
        console::release();
      },
      console::hold);
}

Agent::Agent(WithoutServer, const AgentOptions& options)
    : concurrent_(options.concurrent),
      log_handler_(console::format() == console::Format::JSON
                       ? std::shared_ptr<dnp3::ILogHandler>(std::make_shared<console::JsonStackLog>())
                       : dnp3::ConsoleLogger::Create(false, console::write_line)),
      manager_(std::make_unique<dnp3::DNP3Manager>(1, log_handler_)),
      dialin_(std::make_shared<DialInListeners>(*manager_, options.listen, options.listen_timeout)),
      outstations_(*manager_, records_, options.state_file),
      records_(records_options(options, outstations_)),
      push_(records_, [this] { loop_.wake(); }),
      context_{outstations_, waits_, clock_, [this] { stop(); }, records_, push_} {
  waits_.set_concurrent(concurrent_);
  context_.dialin = dialin_.get();
  context_.metrics = control_metrics_.get();
  outstations_.set_dialin(dialin_.get());
  if (options.files_dir) context_.files_dir = std::make_shared<const FilesDir>(*options.files_dir);
  // New records reach the subscribers from the loop, held or not.
  loop_.set_wake_handler([this] { push_.deliver(); });
  records_.set_on_change([this] { loop_.wake(); });
}

Agent::~Agent() {
  // Requests still waiting end with their connections, before the masters they may hold.
  server_.reset();
  // CONFIRMs still held go out while their masters and the worker thread run.
  records_.flush();
  // Masters go before the manager whose worker thread runs them.
  outstations_.clear();
  // The worker thread may still deliver events until the manager stops; the loop goes first.
  records_.set_on_change(nullptr);
}

void Agent::run() {
  Task restore = restore_outstations();
  if (restore.done()) {
    (void)restore.take_reply();
    serve();
  } else {
    restore.on_done([this, &restore] {
      (void)restore.take_reply();  // a build failure comes before the wait, not here
      serve();
    });
  }
  loop_.run();
}

void Agent::serve() {
  if (stopped_ || !server_) return;
  server_->listen();
  service_notify::ready();
  if (const auto interval = service_notify::watchdog_interval()) watchdog_beat(*interval);
}

// Sent from the loop itself, so that a loop that hangs is seen as hung.
void Agent::watchdog_beat(std::chrono::microseconds interval) {
  service_notify::watchdog();
  loop_.after(interval, [this, interval] { watchdog_beat(interval); });
}

void Agent::stop() {
  if (!stopped_) service_notify::stopping();
  stopped_ = true;
  loop_.stop();
}

void Agent::stop_on_signal() {
  console::line("Stopping Server", console::Severity::INFO);
  stop();
}

Task Agent::restore_outstations() {
  const RegistryState* restorable = outstations_.restorable();
  if (records_.durable()) {
    // Records of outstations deleted while the file did not follow.
    std::set<int64_t> listed;
    if (restorable) {
      for (const auto& [oid, d] : restorable->outstations) listed.insert(oid);
    }
    if (const size_t gone = records_.keep_only(listed)) {
      console::line("Deleted the event records of " + std::to_string(gone) +
                        (gone == 1 ? " outstation" : " outstations") + " that the state file does not list",
                    console::Severity::INFO);
    }
  }
  if (!restorable || restorable->outstations.empty()) co_return Reply::success();
  if (auto shortfall = open_file_shortfall(open_file_limit(), restorable->outstations.size()))
    console::line(*shortfall, console::Severity::WARN);
  outstations_.restore();
  // One settling wait for all of them together.
  co_await waits_.sleep(std::chrono::seconds(5));
  console::line("Restored " + std::to_string(outstations_.size()) +
                    (outstations_.size() == 1 ? " outstation" : " outstations") + " from " + *outstations_.state_path(),
                console::Severity::INFO);
  co_return Reply::success();
}

Task Agent::handle(Request& request) {
  const json::Value& req = *request.req;
  // Resolved once, for the log lines and the operation.
  const std::optional<int64_t> oid = req.is_object() ? outstations_.find(req.find("oid")) : std::nullopt;
  Master* master = oid ? &outstations_.at(*oid) : nullptr;
  // Lines about a request on one outstation name it (JSON format).
  const console::Scope scope(master && console::format() == console::Format::JSON ? master->log_source() : nullptr);
  if (console::detailed()) console::detail("agent_req_handler: " + json::write(req));
  if (!req.is_object()) {
    return Reply::error("Request error: not an object",
                        "A request must be a JSON object; this one is " + with_article(req));
  }
  const json::Value* op = req.find("op");
  if (!op || op->is_null()) return Reply::error("Request error: missing op");
  const OpRow* row = op->is_string() ? find_op(op->as_string()) : nullptr;
  if (!row) return Reply::error("Invalid Operation", "This operation is not supported");
  return dispatch(*row, context_, oid, master, request);
}

void Agent::req_handler(Request& request) {
  const auto started = std::chrono::steady_clock::now();
  Task task = handle(request);
  if (!task.done()) throw std::logic_error("a request waited without a loop to wait on");
  request.set(task.take_reply());
  record(request, std::chrono::steady_clock::now() - started);
}

void Agent::record(const Request& request, std::chrono::nanoseconds took) {
  control_metrics_->record(ControlMetrics::op_index(request), request.reply_status(), took);
}

Task op_stop(OpCall call) {
  console::line("Stopping Server", console::Severity::INFO);
  co_await call.ctx.waits.sleep(std::chrono::seconds(3));
  call.ctx.stop();
  co_return Reply::success();
}
