// SPDX-License-Identifier: Apache-2.0
#pragma once
// Application-facing interfaces of channels, masters and scans.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dnp3stack/commands.h"
#include "dnp3stack/config.h"
#include "dnp3stack/enums.h"
#include "dnp3stack/files.h"
#include "dnp3stack/log.h"
#include "dnp3stack/object_requests.h"
#include "dnp3stack/soe_handler.h"

namespace dnp3 {

struct IINField {
  uint8_t LSB = 0;  // IIN1
  uint8_t MSB = 0;  // IIN2
};

// What a master reports about itself: a snapshot taken by IMaster::GetStatistics(). The master keeps
// these in atomics that its worker thread writes, so a snapshot is cheap to take from any thread and
// never waits on the worker. Counts run from the master's creation. Times are of the steady clock;
// an empty time or IIN means it has not happened yet.
struct MasterStatistics {
  using Time = std::chrono::steady_clock::time_point;

  // TCP connections this master saw opened while it was enabled, and closed.
  uint64_t numConnects = 0;
  uint64_t numDisconnects = 0;
  // The channel is open and a valid fragment (solicited or unsolicited) arrived on this connection.
  // A wrong link address or an outstation that never answers keeps it false.
  bool online = false;
  // False from a request the outstation left unanswered past the response timeout until its next
  // valid fragment: a muted outstation behind an open connection.
  bool responding = true;
  // The last valid fragment received, solicited or unsolicited.
  std::optional<Time> lastFragment;
  // The last successful read that included class 0: the start-up integrity poll, a class scan with
  // class 0 (recurring or demanded), or a one-off class read with class 0.
  std::optional<Time> lastIntegrity;
  // The IIN of the last response or unsolicited fragment that was accepted.
  std::optional<IINField> lastIIN;
  // Solicited requests that got no response within the response timeout.
  uint64_t numResponseTimeouts = 0;
  // Fragments dropped as malformed (header or objects that cannot be parsed) or unexpected (no
  // request outstanding, wrong sequence number).
  uint64_t numBadResponses = 0;
  // Unsolicited fragments accepted and delivered.
  uint64_t numUnsolicited = 0;
  // Confirms a handler held (ISOEHandler::HoldsConfirms) that went out on release, and the time
  // they were held in all: their mean is the confirm delay the handler adds.
  uint64_t numHeldConfirms = 0;
  uint64_t heldConfirmMs = 0;
  // The last time synchronisation that ended, started by IIN1.4 or asked for: its result, its
  // method, and the one-way link delay it measured (NonLAN only).
  std::optional<TaskCompletion> lastTimeSyncResult;
  TimeSyncMode lastTimeSyncMethod = TimeSyncMode::None;
  std::optional<int64_t> lastTimeSyncDelayMs;
};

struct TimeSyncResult {
  TaskCompletion summary = TaskCompletion::FAILURE_NO_COMMS;
  TimeSyncMode method = TimeSyncMode::None;
  std::optional<int64_t> delayMs;  // NonLAN: the measured one-way delay the written time includes
};
using TimeSyncCallbackT = std::function<void(const TimeSyncResult&)>;

// The freeze functions, applied to all counters (g20v0, qualifier 0x06). The _NR forms are not
// answered: they succeed once sent.
enum class FreezeType : uint8_t { IMMED_FREEZE = 0, IMMED_FREEZE_NR = 1, FREEZE_CLEAR = 2, FREEZE_CLEAR_NR = 3 };
using FreezeCallbackT = std::function<void(TaskCompletion)>;

enum class RestartType : uint8_t { COLD = 0, WARM = 1 };
struct RestartResult {
  TaskCompletion summary = TaskCompletion::FAILURE_NO_COMMS;
  TimeDuration delay;  // how long the outstation said it stays silent
};
using RestartCallbackT = std::function<void(const RestartResult&)>;

struct TaskInfo {
  MasterTaskType type = MasterTaskType::USER_TASK;
  TaskCompletion result = TaskCompletion::SUCCESS;
  TaskId id;
};

// A failed attempt to connect, or a connection that ended, as the channel's WARN line told it.
struct ChannelError {
  ChannelErrorKind kind = ChannelErrorKind::REFUSED;
  std::string detail;  // the system's or TLS library's words
};

// Channel notifications, called on the manager's worker thread.
class IChannelListener {
 public:
  virtual ~IChannelListener() = default;
  virtual void OnStateChange(ChannelState state) { (void)state; }
  // Before the state change that the failure brings, if any.
  virtual void OnChannelError(const ChannelError& error) { (void)error; }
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
  // Stops the scan for good (asynchronous); Demand does nothing afterwards.
  virtual void Remove() = 0;
};

// Settings of a running master that change without rebuilding it; members left empty keep their
// value.
struct MasterChanges {
  std::optional<TimeDuration> responseTimeout;   // from the next request on
  std::optional<TimeDuration> keepAliveTimeout;  // the link's keep-alive period, from now
  std::optional<TimeSyncMode> timeSyncMode;      // how a later IIN1.4 is answered
  // The event classes enabled for unsolicited reporting: enabled at once when the link is up (and
  // after every restart), or, when none, disabled at once.
  std::optional<ClassField> unsolClassMask;
};

class IMaster {
 public:
  virtual ~IMaster() = default;

  virtual bool Enable() = 0;
  virtual bool Disable() = 0;
  virtual void Shutdown() = 0;
  virtual void SetLogFilters(uint32_t filters) = 0;
  virtual void Reconfigure(const MasterChanges& changes) = 0;
  // Safe from any thread; see MasterStatistics.
  virtual MasterStatistics GetStatistics() const = 0;
  // Reads what GetStatistics() reads, from any thread, for as long as it is kept: it holds the
  // counters alone, so keeping it keeps neither this master nor its channel open. An implementation
  // that cannot share its counters hands out a copy of them as they stand.
  using StatisticsReader = std::function<MasterStatistics()>;
  virtual StatisticsReader GetStatisticsReader() const {
    return [stats = GetStatistics()] { return stats; };
  }

  virtual std::shared_ptr<IMasterScan> AddClassScan(const ClassField& field, TimeDuration period,
                                                    const TaskConfig& config = TaskConfig::Default()) = 0;
  // The same scan with its first run `firstRunDelay` after this call instead of at once; later runs
  // follow each success by `period` as before. Masters started together spread their scans over the
  // period this way (the start-up integrity poll is not a scan: it still runs at link-up). An
  // implementation that cannot delay runs the scan at once.
  virtual std::shared_ptr<IMasterScan> AddClassScan(const ClassField& field, TimeDuration period,
                                                    TimeDuration firstRunDelay, const TaskConfig& config) {
    (void)firstRunDelay;
    return AddClassScan(field, period, config);
  }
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

  // Device functions, run like commands (at once, never retried); an implementation without them
  // answers FAILURE_NO_COMMS at once. A method of None fails with FAILURE_MESSAGE_FORMAT_ERROR.
  virtual void SyncTime(TimeSyncMode method, TimeSyncCallbackT callback,
                        const TaskConfig& config = TaskConfig::Default()) {
    (void)config;
    if (callback) callback(TimeSyncResult{TaskCompletion::FAILURE_NO_COMMS, method, std::nullopt});
  }
  virtual void Freeze(FreezeType type, FreezeCallbackT callback, const TaskConfig& config = TaskConfig::Default()) {
    (void)type;
    (void)config;
    if (callback) callback(TaskCompletion::FAILURE_NO_COMMS);
  }
  // After a successful restart the master sends nothing to the outstation until the delay it
  // reported has passed, then runs what IIN1.7 DEVICE_RESTART asks for.
  virtual void Restart(RestartType type, RestartCallbackT callback, const TaskConfig& config = TaskConfig::Default()) {
    (void)type;
    (void)config;
    if (callback) callback(RestartResult{});
  }

  // Requests of chosen object headers, run like commands (at once, never retried); an implementation
  // without them answers FAILURE_NO_COMMS at once, as does a master offline. A header that cannot be
  // encoded fails the request with FAILURE_MESSAGE_FORMAT_ERROR. A read's values reach the
  // measurement handler as a scan's do.
  virtual void Read(std::vector<ObjectHeaderSpec> headers, ObjectRequestCallbackT callback,
                    const TaskConfig& config = TaskConfig::Default()) {
    (void)headers;
    (void)config;
    if (callback) callback(ObjectRequestResult{});
  }
  virtual void AssignClass(std::vector<ClassAssignment> assignments, ObjectRequestCallbackT callback,
                           const TaskConfig& config = TaskConfig::Default()) {
    (void)assignments;
    (void)config;
    if (callback) callback(ObjectRequestResult{});
  }
  virtual void ReadAttributes(AttributeQuery query, AttributeCallbackT callback,
                              const TaskConfig& config = TaskConfig::Default()) {
    (void)query;
    (void)config;
    if (callback) callback(AttributeReadResult{});
  }

  // File transfer (see files.h); an implementation without it fails at once with FAILURE_NO_COMMS.
  virtual void ReadFile(const FileRequest& request, std::shared_ptr<IFileTransferHandler> handler) {
    (void)request;
    if (handler) handler->OnDone(FileResult::Failed(TaskCompletion::FAILURE_NO_COMMS));
  }
  // request.mode WRITE (create or truncate) or APPEND.
  virtual void WriteFile(const FileRequest& request, std::shared_ptr<IFileTransferHandler> handler) {
    (void)request;
    if (handler) handler->OnDone(FileResult::Failed(TaskCompletion::FAILURE_NO_COMMS));
  }
  virtual void ReadDirectory(const FileRequest& request, DirectoryCallbackT callback) {
    (void)request;
    if (callback) callback(FileResult::Failed(TaskCompletion::FAILURE_NO_COMMS), {});
  }
  virtual void GetFileInfo(const FileRequest& request, FileInfoCallbackT callback) {
    (void)request;
    if (callback) callback(FileResult::Failed(TaskCompletion::FAILURE_NO_COMMS), {});
  }
  virtual void DeleteFile(const FileRequest& request, FileCallbackT callback) {
    (void)request;
    if (callback) callback(FileResult::Failed(TaskCompletion::FAILURE_NO_COMMS));
  }
  // One command carried out as `type` says; the handle withdraws it while it waits to be sent. The
  // callback runs as for DirectOperate; a select that is refused (a status other than SUCCESS) or
  // echoed with other values ends the command without an OPERATE, its points SELECT_FAIL or
  // SELECT_MISMATCH. An implementation without it fails the command at once.
  virtual std::shared_ptr<ICommandHandle> Operate(const CommandObject& command, uint16_t index, OperateType type,
                                                  CommandCallbackT callback,
                                                  const TaskConfig& config = TaskConfig::Default());

  // Select-before-operate of one point.
  template <class Command>
  void SelectAndOperate(const Command& command, uint16_t index, CommandCallbackT callback,
                        const TaskConfig& config = TaskConfig::Default()) {
    Operate(CommandObject(command), index, OperateType::SELECT_BEFORE_OPERATE, std::move(callback), config);
  }
  // Direct operate without acknowledgement of one point.
  template <class Command>
  void DirectOperateNoAck(const Command& command, uint16_t index, CommandCallbackT callback,
                          const TaskConfig& config = TaskConfig::Default()) {
    Operate(CommandObject(command), index, OperateType::DIRECT_OPERATE_NO_ACK, std::move(callback), config);
  }
};

class IChannel {
 public:
  virtual ~IChannel() = default;
  // The backoff between failed connection attempts from the next attempt on.
  virtual void SetRetry(const ChannelRetry& retry) = 0;
  // Returns null when a master with the same (remote, local) link addresses is already on the channel.
  virtual std::shared_ptr<IMaster> AddMaster(const LogName& id, std::shared_ptr<ISOEHandler> soeHandler,
                                             std::shared_ptr<IMasterApplication> application,
                                             const MasterStackConfig& config) = 0;
  // Closes the connection and stops the channel and its masters; later calls do nothing.
  virtual void Shutdown() = 0;
};

}  // namespace dnp3
