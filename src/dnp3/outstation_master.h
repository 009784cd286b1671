#pragma once
// One outstation's DNP3 link: a TCP client channel, a master stack on it with two periodic class
// scans, and the point tables its measurement handler fills. (Not "dnp3/master.h": that name
// would shadow the stack's public header of the same path.)
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dnp3/config.h"
#include "dnp3/log.h"
#include "dnp3/manager.h"
#include "dnp3/master.h"
#include "dnp3/point_tables.h"
#include "dnp3/soe.h"

// Log filter of every outstation channel.
inline constexpr uint32_t FILTERS = dnp3::levels::NORMAL | dnp3::levels::ALL_COMMS;
// Local address of every outstation channel: any interface.
inline constexpr const char* LOCAL = "0.0.0.0";

class Master {
 public:
  using Wait = std::function<void(std::chrono::seconds)>;

  // The four construction values come as the client sent them: absent when missing or not a text
  // (`ipaddr`) or not an integer (the others). Each is checked where it is first used; a bad one
  // throws std::invalid_argument, and a channel already opened by then is shut down first.
  // Returns after `wait` has settled the new master for 5 seconds.
  Master(dnp3::DNP3Manager& manager, const std::optional<std::string>& ipaddr, std::optional<int64_t> ipport,
         std::optional<int64_t> outstation_addr, std::optional<int64_t> master_addr,
         std::shared_ptr<dnp3::IChannelListener> listener,
         std::shared_ptr<dnp3::IMasterApplication> master_application, const Wait& wait = sleep);

  // A master over a stack made elsewhere, with no channel of its own: for harnesses.
  explicit Master(std::shared_ptr<dnp3::IMaster> master);

  Master(const Master&) = delete;
  Master& operator=(const Master&) = delete;

  // Direct operate (never select-before-operate); returns at once, `callback` gets the outcome.
  template <class Command>
  void send_direct_operate_command(const Command& command, uint16_t index, dnp3::CommandCallbackT callback,
                                   const dnp3::TaskConfig& config = dnp3::TaskConfig::Default()) {
    master->DirectOperate(command, index, std::move(callback), config);
  }

  static void sleep(std::chrono::seconds duration);

  // Shared with the measurement handler, so a call running during a delete still has them.
  std::shared_ptr<PointTables> tables;
  std::string ipaddr;
  uint16_t ipport = 0;
  uint16_t outstation_addr = 0;
  uint16_t master_addr = 0;
  dnp3::DNP3Manager* manager = nullptr;
  dnp3::ChannelRetry retry;
  std::shared_ptr<dnp3::IChannelListener> listener;
  std::shared_ptr<dnp3::IChannel> channel;
  dnp3::MasterStackConfig stack_config;
  std::shared_ptr<SOEHandler> soe_handler;
  std::shared_ptr<dnp3::IMasterApplication> master_application;
  std::shared_ptr<dnp3::IMaster> master;
  std::shared_ptr<dnp3::IMasterScan> slow_scan;  // all classes, every minute
  std::shared_ptr<dnp3::IMasterScan> fast_scan;  // class 1, every 20 seconds
};
