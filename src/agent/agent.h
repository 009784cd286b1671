#pragma once
// The one Agent of the process: the outstation registry, the DNP3 manager, the control server, and
// the dispatcher that routes every control request to its operation.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "agent/dispatcher.h"
#include "agent/registry.h"
#include "console/line_writer.h"
#include "dnp3/outstation_master.h"
#include "dnp3stack/commands.h"
#include "dnp3stack/log.h"
#include "dnp3stack/manager.h"
#include "monitor/control_metrics.h"
#include "server/request.h"
#include "server/server.h"

// What the command line adds to the address and port.
struct AgentOptions {
  // The registry's state file (-state): restored at start, rewritten after each add and delete.
  std::optional<std::string> state_file;
};

class Agent {
 public:
  // Builds the fields in their declared order; the DNP3 manager runs before the server binds.
  // With a state file, its outstations are restored before the constructor returns.
  // Throws StateFileError for a state file that cannot be used, std::runtime_error when the
  // control server cannot be bound.
  Agent(std::optional<std::string> ipaddr, std::optional<int64_t> ipport, const AgentOptions& options = {});

  // For harnesses that call req_handler directly: everything but the control server (and no
  // restore: call restore_outstations()).
  struct WithoutServer {};
  explicit Agent(WithoutServer, const AgentOptions& options = {});

  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Serves control requests until "stop".
  void run();
  // Ends the server's loop at the top of its next pass.
  void stop();
  // The dispatcher: leaves the reply on `request` through its error() and success().
  void req_handler(Request& request);
  // Outstation identifiers: 1, 2, 3, ..., never reused.
  int64_t next_oid() { return outstations.next_oid(); }
  // Builds every outstation the state file listed, under its own oid, then settles them all with
  // one 5-second wait. Throws StateFileError when one cannot be built.
  void restore_outstations();

  // The operations, one per op name.
  void handle_add(Request& request);
  void handle_delete(Request& request);
  void handle_scan(Request& request);
  void handle_status(Request& request);
  void handle_read(Request& request);
  void handle_write(Request& request);
  void handle_health(Request& request);

  // The registered identifier a request's "oid" selects (a number equal to it), if any.
  std::optional<int64_t> registered_oid(const json::Value* oid) const;
  // Builds and registers a master from the "add" members as sent; the new identifier, or the
  // build's failure text (the identifier is used up either way).
  // With a state file, a master the file cannot be rewritten for is shut down and forgotten, and
  // the fault is the failure text.
  std::variant<int64_t, std::string> add_outstation(const json::Value& ipaddr, const json::Value& ipport,
                                                    const json::Value& outstation_addr, const json::Value& master_addr);
  // Disables and unregisters a registered master; with a state file that cannot be rewritten,
  // the fault, and the master stays.
  struct Failure {
    std::string text;
  };
  std::variant<std::string, Failure> del_outstation(int64_t oid);
  void scan_slow(int64_t oid);
  void scan_fast(int64_t oid);
  void scan_all(int64_t oid);
  // The object of index text -> read entry, in request order, as reply text; nothing when
  // `datatype` is not a readable group key.
  std::optional<json::Raw> read_points(int64_t oid, std::string_view datatype, const std::vector<std::string>& value);
  // Direct-operate a latch on (or off) / a 32-bit analog output on a registered master.
  void binary_write(int64_t oid, uint16_t index, bool latch_on, dnp3::CommandCallbackT callback);
  void analog_write(int64_t oid, uint16_t index, int32_t value, dnp3::CommandCallbackT callback);

  Registry outstations;
  // Requests by op and result, their durations and the connections open, for the monitoring endpoint.
  std::shared_ptr<ControlMetrics> control_metrics = std::make_shared<ControlMetrics>();
  std::shared_ptr<dnp3::ConsoleLogger> log_handler;
  std::unique_ptr<dnp3::DNP3Manager> manager;
  std::unique_ptr<Server> server;

  // Every fixed wait of the operations (3 s for "stop", 5 s after "add", 2 s per commanded point)
  // goes through here, so that harnesses can replace it.
  // The console lines held for the current pass go out before the wait, not after it.
  std::function<void(std::chrono::seconds)> wait = [](std::chrono::seconds s) {
    console::release();
    std::this_thread::sleep_for(s);
    console::hold();
  };

  // The clock of the ages "health" reports; harnesses drive it by hand.
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

  // True once "stop" has been handled.
  bool stopped = false;

  // A stop signal (SIGTERM, SIGINT): "stop" without its wait.
  void stop_on_signal();

 private:
  void handle_stop(Request& request);
  Dispatcher make_operations();
  // Operation name -> handler.
  Dispatcher operations = make_operations();
};
