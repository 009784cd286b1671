#pragma once
// One outstation's DNP3 link: a TCP client channel, a master stack on it with two periodic class
// scans, and the point tables its measurement handler fills. Its lock, tables and handles stay
// inside; the agent reaches them through the operations below. (Not "dnp3stack/master.h": that name
// would shadow the stack's public header of the same path.)
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dnp3/outstation_health.h"
#include "dnp3/point_tables.h"
#include "dnp3/soe.h"
#include "dnp3stack/config.h"
#include "dnp3stack/log.h"
#include "dnp3stack/manager.h"
#include "dnp3stack/master.h"

class AppChannelListener;

// Log filter of every outstation channel, and the one of a quiet console (warnings and errors).
inline constexpr uint32_t FILTERS = dnp3::levels::NORMAL | dnp3::levels::ALL_COMMS;
inline constexpr uint32_t QUIET_FILTERS = dnp3::flags::ERR | dnp3::flags::WARN;
// The periods of the two scans every outstation gets: all classes, and class 1.
inline constexpr std::chrono::milliseconds SLOW_SCAN{60'000};
inline constexpr std::chrono::milliseconds FAST_SCAN{20'000};
// Local address of every outstation channel: any interface.
inline constexpr const char* LOCAL = "0.0.0.0";

// The four construction values, as "status" reports them and the state file keeps them.
struct MasterAddress {
  std::string ipaddr;
  uint16_t ipport = 0;
  uint16_t outstation_addr = 0;
  uint16_t master_addr = 0;
  bool operator==(const MasterAddress&) const = default;
};

class Master {
 public:
  using Wait = std::function<void(std::chrono::seconds)>;

  // The four construction values come as the client sent them: absent when missing or not a text
  // (`ipaddr`) or not an integer (the others). Each is checked where it is first used; a bad one
  // throws std::invalid_argument, and a channel already opened by then is shut down first.
  // Returns after `wait` has settled the new master for 5 seconds. `scan_phase`, from 0 to 1, is
  // the share of each scan's period its first run waits (the start-up integrity poll does not):
  // masters built together and given phases spread over 0..1 spread their polls over the periods.
  Master(dnp3::DNP3Manager& manager, const std::optional<std::string>& ipaddr, std::optional<int64_t> ipport,
         std::optional<int64_t> outstation_addr, std::optional<int64_t> master_addr,
         std::shared_ptr<dnp3::IChannelListener> listener, std::shared_ptr<dnp3::IMasterApplication> master_application,
         const Wait& wait = sleep, double scan_phase = 0);

  // A master over a stack made elsewhere, with no channel of its own: for harnesses.
  explicit Master(std::shared_ptr<dnp3::IMaster> master, MasterAddress address = {},
                  std::shared_ptr<dnp3::IMasterScan> slow_scan = nullptr,
                  std::shared_ptr<dnp3::IMasterScan> fast_scan = nullptr);

  Master(const Master&) = delete;
  Master& operator=(const Master&) = delete;

  // Direct operate (never select-before-operate); returns at once, `callback` gets the outcome.
  template <class Command>
  void send_direct_operate_command(const Command& command, uint16_t index, dnp3::CommandCallbackT callback,
                                   const dnp3::TaskConfig& config = dnp3::TaskConfig::Default()) {
    master->DirectOperate(command, index, std::move(callback), config);
  }

  // Calls `read(table)` under the tables' lock with the table a readable group key names ("bi",
  // "ai", "bo", "ao", "c", "fc"); false for any other key. `read` should copy what it needs and
  // return, since the worker thread waits for the lock meanwhile.
  template <class Fn>
  bool read_points(std::string_view group, Fn&& read) const {
    std::lock_guard<std::mutex> guard(tables->lock);
    if (group == "bi") read(tables->binary);
    else if (group == "ai") read(tables->analog);
    else if (group == "bo") read(tables->binary_output_status);
    else if (group == "ao") read(tables->analog_output_status);
    else if (group == "c") read(tables->counter);
    else if (group == "fc") read(tables->frozen_counter);
    else return false;
    return true;
  }

  // Whether the output's last reported status is online; never reported counts as not online.
  bool output_online(bool binary, uint16_t index) const;

  // Demanded scans: all classes now, class 1 now, and a one-off read of binary input events
  // without time (group 2 variation 1, not an integrity poll).
  void scan_slow();
  void scan_fast();
  void scan_all();

  const MasterAddress& describe() const { return address; }
  // Without waiting on the worker thread: the channel's last state and the stack's statistics.
  OutstationHealth health(std::chrono::steady_clock::time_point now) const;
  // The same reading, for a thread that may outlive this master.
  HealthSource health_source() const;

  // Stops polling ("delete"): the master is disabled; releasing it releases the channel.
  void disable();
  // Closes the channel at once, for a master that is built but will not be kept.
  void shutdown();

  static void sleep(std::chrono::seconds duration);

 private:
  friend struct MasterHarness;

  // Shared with the measurement handler, so a call running during a delete still has them.
  std::shared_ptr<PointTables> tables;
  MasterAddress address;
  dnp3::DNP3Manager* manager = nullptr;
  dnp3::ChannelRetry retry;
  std::shared_ptr<dnp3::IChannelListener> listener;
  // The same listener when it is the agent's own, which remembers the channel's last state.
  std::shared_ptr<AppChannelListener> state_listener;
  std::shared_ptr<dnp3::IChannel> channel;
  dnp3::MasterStackConfig stack_config;
  std::shared_ptr<SOEHandler> soe_handler;
  std::shared_ptr<dnp3::IMasterApplication> master_application;
  std::shared_ptr<dnp3::IMaster> master;
  std::shared_ptr<dnp3::IMasterScan> slow_scan;  // all classes, every minute
  std::shared_ptr<dnp3::IMasterScan> fast_scan;  // class 1, every 20 seconds
};
