// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one Agent of the process: the outstation registry, the DNP3 manager, the control loop and
// server, and the dispatcher that routes every control request to its operation.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/op_context.h"
#include "agent/outstations.h"
#include "dnp3/dialin_listeners.h"
#include "dnp3stack/log.h"
#include "dnp3stack/manager.h"
#include "monitor/control_metrics.h"
#include "records/event_records.h"
#include "server/event_loop.h"
#include "server/request.h"
#include "server/server.h"
#include "server/task.h"
#include "server/waits.h"

// What the command line adds to the address and port.
struct AgentOptions {
  // The registry's state file (-state): restored at start, rewritten after each add and delete.
  std::optional<std::string> state_file;
  // -concurrent: the other connections are served while a request waits.
  bool concurrent = false;
  // -events-memory: what the retained event records of all outstations may cost, in MiB.
  size_t events_memory_mib = 64;
  // -events FILE: the durable event records (needs the state file); none keeps them in memory only.
  std::optional<std::string> events_file{};
  // -events-keep, -events-max-size and the slow-disk test hook.
  WriterOptions events_writer{};
  // -listen ADDR:PORT (each a listener for outstations that dial in) and -listen-timeout.
  std::vector<std::string> listen{};
  std::chrono::seconds listen_timeout{30};
  // -files-dir: the folder of file_read's and file_write's local files; none refuses them.
  std::optional<std::string> files_dir{};
};

class Agent {
 public:
  // The DNP3 manager runs before the server binds. With a state file, its outstations are read
  // now (throws StateFileError for a file that cannot be used) and built by run(); the events file
  // is opened after it (throws EventDbError). Throws
  // std::runtime_error when the control server cannot be bound.
  Agent(std::optional<std::string> ipaddr, std::optional<int64_t> ipport, const AgentOptions& options = {});

  // For harnesses that call req_handler directly: everything but the control server (and no
  // restore: call restore_outstations()).
  struct WithoutServer {};
  explicit Agent(WithoutServer, const AgentOptions& options = {});

  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Restores the state file's outstations (with their settling wait), then serves control
  // requests until "stop" or a stop signal. Throws StateFileError when one cannot be built.
  void run();
  // Ends the loop at the top of its next pass.
  void stop();
  // A stop signal (SIGTERM, SIGINT): "stop" without its wait, at once, even inside a wait.
  void stop_on_signal();
  bool stopped() const { return stopped_; }

  // The dispatcher: the request's reply, at once or after the operation's waits.
  Task handle(Request& request);
  // For harnesses whose waits run by hand: handles `request` and sets its reply.
  void req_handler(Request& request);

  // Builds every outstation the state file listed, under its own oid, then settles them all with
  // one 5-second wait. Fails with StateFileError when one cannot be built.
  Task restore_outstations();

  Outstations& outstations() { return outstations_; }
  EventRecords& records() { return records_; }
  Waits& waits() { return waits_; }
  OpContext& context() { return context_; }
  // The clock of the ages "health" reports; harnesses drive it by hand.
  void set_clock(OpContext::Clock clock) { clock_ = std::move(clock); }
  // Requests by op and result, their durations and the connections open, for the monitoring endpoint.
  const std::shared_ptr<ControlMetrics>& control_metrics() const { return control_metrics_; }
  // The -listen listeners and their counts (none without -listen).
  const std::shared_ptr<const DialInListeners>& dialin() const { return dialin_view_; }
  // The control server's port (0 without a server).
  uint16_t bound_port() const { return server_ ? server_->bound_port() : 0; }

 private:
  // Once the restore is done: listen, and tell the service manager.
  void serve();
  void watchdog_beat(std::chrono::microseconds interval);

  // One answered request into the metrics.
  void record(const Request& request, std::chrono::nanoseconds took);

  bool concurrent_;
  std::shared_ptr<ControlMetrics> control_metrics_ = std::make_shared<ControlMetrics>();
  std::shared_ptr<dnp3::ILogHandler> log_handler_;
  std::unique_ptr<dnp3::DNP3Manager> manager_;
  // After the manager, which runs them, and before the outstations that dial in to them; throws
  // ListenError for a -listen it cannot open.
  std::shared_ptr<DialInListeners> dialin_;
  std::shared_ptr<const DialInListeners> dialin_view_ = dialin_;
  // Before the event records, which take their oids from its state file: it is handed them before
  // they are built and uses them only after. Its masters go before the manager that runs them.
  Outstations outstations_;
  EventLoop loop_;
  Waits waits_{&loop_};
  OpContext::Clock clock_ = [] { return std::chrono::steady_clock::now(); };
  EventRecords records_;
  // Before the server: its connections let go of their subscriptions as they close.
  EventPush push_;
  OpContext context_;
  bool stopped_ = false;
  // Last: its connections hold requests that use everything above.
  std::unique_ptr<Server> server_;
};
