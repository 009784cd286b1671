#pragma once
// Application-facing interfaces of channels, masters and scans.
#include <cstdint>
#include <memory>
#include <string>

#include "dnp3/commands.h"
#include "dnp3/config.h"
#include "dnp3/enums.h"
#include "dnp3/soe_handler.h"

namespace dnp3 {

struct IINField {
  uint8_t LSB = 0;  // IIN1
  uint8_t MSB = 0;  // IIN2
};

struct TaskInfo {
  MasterTaskType type = MasterTaskType::USER_TASK;
  TaskCompletion result = TaskCompletion::SUCCESS;
  TaskId id;
};

// Channel state notifications, called on the manager's worker thread.
class IChannelListener {
 public:
  virtual ~IChannelListener() = default;
  virtual void OnStateChange(ChannelState state) { (void)state; }
};

// Master notifications, all called on the manager's worker thread; every hook is a no-op by default.
class IMasterApplication {
 public:
  virtual ~IMasterApplication() = default;
  virtual void OnReceiveIIN(const IINField&) {}
  virtual void OnTaskStart(MasterTaskType, TaskId) {}
  virtual void OnTaskComplete(const TaskInfo&) {}
  virtual void OnOpen() {}
  virtual void OnClose() {}
  virtual bool AssignClassDuringStartup() { return false; }
  virtual void OnStateChange(LinkStatus) {}
  virtual void OnKeepAliveInitiated() {}
  virtual void OnKeepAliveFailure() {}
  virtual void OnKeepAliveSuccess() {}
  virtual void OnUnknownDestinationAddress(uint16_t) {}
  virtual void OnUnknownSourceAddress(uint16_t) {}
};

class IMasterScan {
 public:
  virtual ~IMasterScan() = default;
  // Asks for the scan to run now rather than at the end of its period (asynchronous).
  virtual void Demand() = 0;
};

class IMaster {
 public:
  virtual ~IMaster() = default;

  virtual bool Enable() = 0;
  virtual bool Disable() = 0;
  virtual void Shutdown() = 0;
  virtual void SetLogFilters(uint32_t filters) = 0;

  virtual std::shared_ptr<IMasterScan> AddClassScan(const ClassField& field, TimeDuration period,
                                                    const TaskConfig& config = TaskConfig::Default()) = 0;
  virtual std::shared_ptr<IMasterScan> AddAllObjectsScan(GroupVariationID gvId, TimeDuration period,
                                                         const TaskConfig& config = TaskConfig::Default()) = 0;
  virtual void ScanClasses(const ClassField& field, const TaskConfig& config = TaskConfig::Default()) = 0;
  virtual void ScanAllObjects(GroupVariationID gvId, const TaskConfig& config = TaskConfig::Default()) = 0;
  virtual void ScanRange(GroupVariationID gvId, uint16_t start, uint16_t stop,
                         const TaskConfig& config = TaskConfig::Default()) = 0;

  // Each returns at once; the callback later runs on the manager's worker thread with the result.
  virtual void DirectOperate(const ControlRelayOutputBlock& command, uint16_t index, CommandCallbackT callback,
                             const TaskConfig& config = TaskConfig::Default()) = 0;
  virtual void DirectOperate(const AnalogOutputInt32& command, uint16_t index, CommandCallbackT callback,
                             const TaskConfig& config = TaskConfig::Default()) = 0;
  virtual void DirectOperate(const AnalogOutputInt16& command, uint16_t index, CommandCallbackT callback,
                             const TaskConfig& config = TaskConfig::Default()) = 0;
  virtual void DirectOperate(const AnalogOutputFloat32& command, uint16_t index, CommandCallbackT callback,
                             const TaskConfig& config = TaskConfig::Default()) = 0;
  virtual void DirectOperate(const AnalogOutputDouble64& command, uint16_t index, CommandCallbackT callback,
                             const TaskConfig& config = TaskConfig::Default()) = 0;
};

class IChannel {
 public:
  virtual ~IChannel() = default;
  // Returns null when a master with the same (remote, local) link addresses is already on the channel.
  virtual std::shared_ptr<IMaster> AddMaster(const std::string& id, std::shared_ptr<ISOEHandler> soeHandler,
                                             std::shared_ptr<IMasterApplication> application,
                                             const MasterStackConfig& config) = 0;
  // Closes the connection and stops the channel and its masters; later calls do nothing.
  virtual void Shutdown() = 0;
};

}  // namespace dnp3
