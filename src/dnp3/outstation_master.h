// SPDX-License-Identifier: Apache-2.0
#pragma once
// One outstation's DNP3 link: a TCP client channel, a master stack on it with two periodic class
// scans, and the point tables its measurement handler fills. Its lock, tables and handles stay
// inside; the agent reaches them through the operations below. (Not "dnp3stack/master.h": that name
// would shadow the stack's public header of the same path.)
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "dnp3/channel_choice.h"
#include "dnp3/device_setup.h"
#include "dnp3/outstation_config.h"
#include "dnp3/outstation_health.h"
#include "dnp3/point_group.h"
#include "dnp3/point_tables.h"
#include "dnp3/soe.h"
#include "dnp3stack/config.h"
#include "dnp3stack/log.h"
#include "dnp3stack/manager.h"
#include "dnp3stack/master.h"

class AppChannelListener;
class MasterApplication;

// Log filter of every outstation channel, and the one of a quiet console (warnings and errors).
inline constexpr uint32_t FILTERS = dnp3::levels::NORMAL | dnp3::levels::ALL_COMMS;
inline constexpr uint32_t QUIET_FILTERS = dnp3::flags::ERR | dnp3::flags::WARN;
// Local address of every outstation channel: any interface.
inline constexpr const char* LOCAL = "0.0.0.0";

// The four construction values, as "status" reports them and the state file keeps them, and the
// channel they are reached by. On a serial line `ipaddr` is the device and `ipport` 0.
struct MasterAddress {
  std::string ipaddr;
  uint16_t ipport = 0;
  uint16_t outstation_addr = 0;
  uint16_t master_addr = 0;
  ChannelChoice channel = {};
  bool operator==(const MasterAddress&) const = default;
  // "ipaddr:ipport", or the serial device: what logs and metrics name the outstation's link by.
  std::string endpoint() const {
    return channel.kind == ChannelKind::SERIAL ? ipaddr : ipaddr + ":" + std::to_string(ipport);
  }
};

// What a master is built with besides its description.
struct MasterParts {
  std::shared_ptr<dnp3::IChannelListener> listener;
  std::shared_ptr<dnp3::IMasterApplication> application;
  // From 0 to 1: the share of each scan's period its first run waits (the start-up integrity poll
  // does not). Masters built together and given phases spread over 0..1 spread their polls.
  double scan_phase = 0;
  // Where its event objects go (nowhere when null).
  std::shared_ptr<OutstationRecords> events = nullptr;
  // The point tables of an earlier master of the same outstation, kept; null: new ones.
  std::shared_ptr<PointTables> tables = nullptr;
  // A connection handed over (an outstation that dialled in); null: opened from the address.
  std::shared_ptr<dnp3::IChannel> channel = nullptr;
};

class Master {
 public:
  // Builds the channel (unless one is handed over) and the master stack of checked values and
  // enables the master; returns then: the caller gives it time to settle. Throws
  // std::runtime_error when the stack refuses the channel or the master (the channel is shut down
  // first).
  Master(dnp3::DNP3Manager& manager, const MasterAddress& address, const OutstationConfig& config, MasterParts parts);

  // A master over a stack made elsewhere, with no channel of its own: for harnesses. `slow_scan`
  // and `fast_scan` stand for the all-classes and class 1 scans.
  explicit Master(std::shared_ptr<dnp3::IMaster> master, MasterAddress address = {},
                  std::shared_ptr<dnp3::IMasterScan> slow_scan = nullptr,
                  std::shared_ptr<dnp3::IMasterScan> fast_scan = nullptr);

  Master(const Master&) = delete;
  Master& operator=(const Master&) = delete;

  // The console lines of a build up to its channel ("Creating DNP3 channel...", the listener's
  // class), and of its stack configuration: a build refused before it starts still writes them.
  static void announce_channel(const dnp3::IChannelListener* listener);
  static void announce_stack();

  // One command carried out as `mode` says; returns at once with a handle that withdraws it while
  // it waits to be sent. Without an answer to wait for (DIRECT_OPERATE_NO_ACK), a command sent
  // reports its points SUCCESS.
  std::shared_ptr<dnp3::ICommandHandle> send_command(const dnp3::CommandObject& command, uint16_t index,
                                                     dnp3::OperateType mode, dnp3::CommandCallbackT callback);

  // Calls `read(table)` under the tables' lock with the table of `kind`. `read` should copy what
  // it needs and return, since the worker thread waits for the lock meanwhile. Time and interval
  // points are read by no request: `read` is not called for them.
  template <class Fn>
  void read_points(dnp3::PointKind kind, Fn&& read) const {
    std::lock_guard<std::mutex> guard(tables->lock);
    switch (kind) {
      case dnp3::PointKind::BINARY: read(tables->binary); break;
      case dnp3::PointKind::ANALOG: read(tables->analog); break;
      case dnp3::PointKind::BINARY_OUTPUT_STATUS: read(tables->binary_output_status); break;
      case dnp3::PointKind::ANALOG_OUTPUT_STATUS: read(tables->analog_output_status); break;
      case dnp3::PointKind::COUNTER: read(tables->counter); break;
      case dnp3::PointKind::FROZEN_COUNTER: read(tables->frozen_counter); break;
      case dnp3::PointKind::DOUBLE_BIT_BINARY: read(tables->double_bit_binary); break;
      case dnp3::PointKind::TIME_AND_INTERVAL: break;
    }
  }

  // Device functions (outstation_device_functions.cpp); each returns at once, and `callback` later
  // gets the outcome on the worker thread.
  void sync_time(dnp3::TimeSyncMode method, dnp3::TimeSyncCallbackT callback);
  void freeze(dnp3::FreezeType type, dnp3::FreezeCallbackT callback);
  void restart(dnp3::RestartType type, dnp3::RestartCallbackT callback);
  // Requests of chosen objects, the same way; a successful attribute read is kept for "describe".
  void read_attributes(dnp3::AttributeQuery query, dnp3::AttributeCallbackT callback);
  void read_objects(std::vector<dnp3::ObjectHeaderSpec> headers, dnp3::ObjectRequestCallbackT callback);
  void assign_class(std::vector<dnp3::ClassAssignment> assignments, dnp3::ObjectRequestCallbackT callback);
  std::optional<DeviceSetup::Attributes> last_attributes() const { return device_setup->last_attributes(); }

  // The stack's master, for what the agent drives through it directly (file transfer).
  dnp3::IMaster& stack() const { return *master; }

  // Whether the output's last reported status is online; never reported counts as not online.
  bool output_online(bool binary, uint16_t index) const;

  // Demanded scans: all classes now, class 1 now, and a one-off read of binary input events
  // without time (group 2 variation 1, not an integrity poll). A scan the config leaves out is
  // read once instead.
  void scan_slow();
  void scan_fast();
  void scan_all();

  const MasterAddress& describe() const { return address; }
  const OutstationConfig& settings() const { return config; }
  // Shared with its measurement handler; a master that replaces this one may keep them.
  const std::shared_ptr<PointTables>& point_tables() const { return tables; }
  // Takes a new config while running: scans whose period changed are replaced (the others keep
  // their timing); the response timeout, keep-alive, time synchronisation and unsolicited reporting
  // go to the running master, the backoff to the channel (from its next attempt), and the command
  // wait and mode, comm-lost marking and name apply at once.
  void reconfigure(const OutstationConfig& changed);

  // Without waiting on the worker thread: the channel's last state and the stack's statistics.
  OutstationHealth health(std::chrono::steady_clock::time_point now) const;
  // The last failure its master reported, as text.
  std::optional<std::string> last_error() const;
  // The channel's last failed attempt or ended connection.
  std::optional<LastChannelError> channel_error() const;
  // When the channel's state last changed (the build, before the first report).
  std::chrono::steady_clock::time_point channel_since() const;

  // What the channel listener passes on: leaving OPEN marks every point COMM_LOST when the config
  // asks for it.
  void channel_changed(dnp3::ChannelState state);
  // The same reading, for a thread that may outlive this master.
  HealthSource health_source() const;

  // The outstation its console lines name (JSON format only; null otherwise).
  const std::shared_ptr<const console::Source>& log_source() const { return source; }

  // Stops polling ("delete"): the master is disabled; releasing it releases the channel.
  void disable();
  // Closes the channel at once (or, on a shared one, leaves it), for a master that is built but will
  // not be kept or is replaced; it marks its tables no more.
  void shutdown();

 private:
  friend struct MasterHarness;

  // The recurring scans the config asks for, in the order class 1, 2, 3, all classes.
  struct Scans {
    std::shared_ptr<dnp3::IMasterScan> class1, class2, class3, all_classes;
  };
  void start_scans(const OutstationConfig& wanted, const OutstationConfig* running, double scan_phase);

  // Shared with the measurement handler, so a call running during a delete still has them.
  std::shared_ptr<PointTables> tables;
  MasterAddress address;
  OutstationConfig config;
  // Read by the worker thread when the channel leaves OPEN.
  std::shared_ptr<std::atomic<bool>> mark_comm_lost = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point built_at = std::chrono::steady_clock::now();
  dnp3::DNP3Manager* manager = nullptr;
  dnp3::ChannelRetry retry;
  std::shared_ptr<dnp3::IChannelListener> listener;
  // The same listener when it is the agent's own, which remembers the channel's last state.
  std::shared_ptr<AppChannelListener> state_listener;
  std::shared_ptr<dnp3::IChannel> channel;
  dnp3::MasterStackConfig stack_config;
  std::shared_ptr<SOEHandler> soe_handler;
  std::shared_ptr<dnp3::IMasterApplication> master_application;
  std::shared_ptr<MasterApplication> own_application;
  std::shared_ptr<dnp3::IMaster> master;
  Scans scans;
  std::shared_ptr<const console::Source> source;
  std::shared_ptr<DeviceSetup> device_setup = make_device_setup();
};
