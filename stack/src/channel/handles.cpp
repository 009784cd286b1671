// SPDX-License-Identifier: Apache-2.0
#include "channel/handles.h"

#include <algorithm>
#include <atomic>

#include "channel/master_stack.h"
#include "master/command_task.h"
#include "master/device_tasks.h"
#include "master/file_tasks.h"
#include "master/master_tasks.h"
#include "master/object_request_tasks.h"

namespace dnp3 {

namespace {

// Released from the handler's thread; the confirm's id fences a release that comes after its
// connection dropped (the session no longer holds that id and answers done(false)).
class ConfirmHoldHandle final : public IConfirmHold {
 public:
  // Holds the stack weakly, so an unanswered confirm does not keep a master alive.
  ConfirmHoldHandle(std::shared_ptr<Runtime> runtime, std::weak_ptr<MasterStack> stack, uint64_t id)
      : runtime_(std::move(runtime)), stack_(std::move(stack)), id_(id) {}
  // Dropping the handle without calling Release() gives the confirm up, so the session is not left
  // waiting for an answer that cannot come.
  ~ConfirmHoldHandle() override {
    if (released_.load(std::memory_order_relaxed)) return;
    runtime_->post([stack = stack_, id = id_] {
      if (auto s = stack.lock()) s->give_up_confirm(id);
    });
  }
  void Release(std::function<void(bool sent)> done) override {
    // The exchange lets exactly one call through, even from several threads; a repeated Release()
    // returns without calling its callback. Relaxed order is enough because the flag guards no
    // other data.
    if (released_.exchange(true, std::memory_order_relaxed)) return;
    runtime_->post([stack = stack_, id = id_, done = std::move(done)]() mutable {
      // If the stack is gone there is no session to send the confirm, so the callback hears false,
      // on the worker thread.
      if (auto s = stack.lock()) s->release_confirm(id, std::move(done));
      else if (done) done(false);
    });
  }

 private:
  std::shared_ptr<Runtime> runtime_;
  std::weak_ptr<MasterStack> stack_;
  const uint64_t id_;
  std::atomic<bool> released_{false};
};

class ScanHandle final : public IMasterScan {
 public:
  ScanHandle(std::shared_ptr<Runtime> runtime, std::weak_ptr<MasterStack> stack, std::shared_ptr<MasterTask> task)
      : runtime_(std::move(runtime)), stack_(std::move(stack)), task_(std::move(task)) {}
  // The scan keeps running with the master until removed; dropping the handle does not stop it.
  void Demand() override {
    // The closure holds the task itself, so it stays valid if this handle is dropped before the
    // worker gets to it.
    runtime_->post([stack = stack_, task = task_] {
      if (auto s = stack.lock()) s->demand(*task);
    });
  }
  void Remove() override {
    runtime_->post([stack = stack_, task = task_] {
      // Passes the bare pointer as the scan's identity; the captured shared pointer keeps that
      // address from being reused until the call is done.
      if (auto s = stack.lock()) s->remove_scan(task.get());
    });
  }

 private:
  std::shared_ptr<Runtime> runtime_;
  std::weak_ptr<MasterStack> stack_;
  std::shared_ptr<MasterTask> task_;
};

// The application's side of a master. Its methods run on whatever thread calls them and do not
// touch the stack's working state there: they build a task or closure and post it to the worker,
// where the stack is used. Statistics are the exception, read directly through a snapshot.
class MasterHandle final : public IMaster {
 public:
  MasterHandle(std::shared_ptr<ChannelHandle> channel, std::shared_ptr<Runtime> runtime,
               std::shared_ptr<MasterStack> stack, IndexQualifierMode mode)
      : channel_(std::move(channel)),
        runtime_(std::move(runtime)),
        stack_(std::move(stack)),
        stats_(stack_->stats()),
        mode_(mode) {}

  // Posts the shutdown first and only then frees the address pair, so the pair stays reserved
  // until the old master's end has been queued. The posted closure shares ownership of the stack,
  // which therefore outlives this handle.
  ~MasterHandle() override {
    Shutdown();
    channel_->release_addresses(stack_->local_addr(), stack_->remote_addr());
  }

  // The result tells that the request was queued, not that the master is already enabled.
  bool Enable() override {
    return post([](MasterStack& s) { s.enable(); });
  }
  bool Disable() override {
    return post([](MasterStack& s) { s.disable(); });
  }
  void Shutdown() override {
    post([](MasterStack& s) { s.shutdown(); });
  }
  void SetLogFilters(uint32_t filters) override {
    post([filters](MasterStack& s) { s.set_log_filters(filters); });
  }
  // The changes are copied into the closure, so the caller's object may go away as soon as this
  // returns.
  void Reconfigure(const MasterChanges& changes) override {
    post([changes](MasterStack& s) { s.reconfigure(changes); });
  }
  MasterStatistics GetStatistics() const override { return stats_->snapshot(); }
  StatisticsReader GetStatisticsReader() const override {
    // Captures the statistics object and not this handle, so the reader goes on working after the
    // handle is destroyed.
    return [stats = stats_] { return stats->snapshot(); };
  }

  std::shared_ptr<IMasterScan> AddClassScan(const ClassField& field, TimeDuration period,
                                            const TaskConfig& config) override {
    return add_scan(make_class_read_task(field, config), period);
  }
  std::shared_ptr<IMasterScan> AddClassScan(const ClassField& field, TimeDuration period, TimeDuration first_run_delay,
                                            const TaskConfig& config) override {
    return add_scan(make_class_read_task(field, config), period, first_run_delay);
  }
  std::shared_ptr<IMasterScan> AddAllObjectsScan(GroupVariationID gv, TimeDuration period,
                                                 const TaskConfig& config) override {
    return add_scan(make_all_objects_read_task(gv, config), period);
  }
  // A one-off read: the task is submitted without a period and no handle is returned, unlike
  // AddClassScan().
  void ScanClasses(const ClassField& field, const TaskConfig& config) override {
    submit(make_class_read_task(field, config));
  }
  void ScanAllObjects(GroupVariationID gv, const TaskConfig& config) override {
    submit(make_all_objects_read_task(gv, config));
  }
  void ScanRange(GroupVariationID gv, uint16_t start, uint16_t stop, const TaskConfig& config) override {
    submit(make_range_read_task(gv, start, stop, config));
  }

  // The five overloads differ just in the command type; each converts to AnyCommand in operate(),
  // which builds the task.
  void DirectOperate(const ControlRelayOutputBlock& c, uint16_t i, CommandCallbackT cb, const TaskConfig& t) override {
    operate(c, i, std::move(cb), t);
  }
  void DirectOperate(const AnalogOutputInt32& c, uint16_t i, CommandCallbackT cb, const TaskConfig& t) override {
    operate(c, i, std::move(cb), t);
  }
  void DirectOperate(const AnalogOutputInt16& c, uint16_t i, CommandCallbackT cb, const TaskConfig& t) override {
    operate(c, i, std::move(cb), t);
  }
  void DirectOperate(const AnalogOutputFloat32& c, uint16_t i, CommandCallbackT cb, const TaskConfig& t) override {
    operate(c, i, std::move(cb), t);
  }
  void DirectOperate(const AnalogOutputDouble64& c, uint16_t i, CommandCallbackT cb, const TaskConfig& t) override {
    operate(c, i, std::move(cb), t);
  }
  std::shared_ptr<ICommandHandle> Operate(const CommandObject& c, uint16_t i, OperateType type, CommandCallbackT cb,
                                          const TaskConfig& t) override {
    // The same gate goes into the task and back to the caller, which links the returned handle to
    // the command while it is queued or running.
    auto gate = std::make_shared<CommandGate>();
    submit(make_command_task(c, i, type, mode_, std::move(cb), t, gate));
    return gate;
  }

  void SyncTime(TimeSyncMode method, TimeSyncCallbackT cb, const TaskConfig& t) override {
    // Made on the worker, where the master's statistics are written.
    post([method, cb = std::move(cb), t](MasterStack& s) {
      s.submit(make_time_sync_task(method, false, s.stats(), cb, t));
    });
  }
  void Freeze(FreezeType type, FreezeCallbackT cb, const TaskConfig& t) override {
    submit(make_freeze_task(type, std::move(cb), t));
  }
  void Restart(RestartType type, RestartCallbackT cb, const TaskConfig& t) override {
    submit(make_restart_task(type, std::move(cb), t));
  }

  void Read(std::vector<ObjectHeaderSpec> headers, ObjectRequestCallbackT cb, const TaskConfig& t) override {
    submit(make_object_read_task(std::move(headers), std::move(cb), t));
  }
  void AssignClass(std::vector<ClassAssignment> assignments, ObjectRequestCallbackT cb, const TaskConfig& t) override {
    submit(make_assign_class_task(std::move(assignments), std::move(cb), t));
  }
  void ReadAttributes(AttributeQuery query, AttributeCallbackT cb, const TaskConfig& t) override {
    submit(make_attribute_read_task(std::move(query), std::move(cb), t));
  }
  void ReadFile(const FileRequest& request, std::shared_ptr<IFileTransferHandler> handler) override {
    // The submit function is made on the calling thread, but the procedure starts on the worker.
    // The request and handler are captured by value because the caller's references may be gone by
    // then.
    post([submit = file_submit(), request, handler](MasterStack&) { start_file_read(submit, request, handler); });
  }
  void WriteFile(const FileRequest& request, std::shared_ptr<IFileTransferHandler> handler) override {
    post([submit = file_submit(), request, handler](MasterStack&) { start_file_write(submit, request, handler); });
  }
  void ReadDirectory(const FileRequest& request, DirectoryCallbackT cb) override {
    post([submit = file_submit(), request, cb](MasterStack&) { start_directory_read(submit, request, cb); });
  }
  void GetFileInfo(const FileRequest& request, FileInfoCallbackT cb) override {
    post([submit = file_submit(), request, cb](MasterStack&) { start_file_info(submit, request, cb); });
  }
  void DeleteFile(const FileRequest& request, FileCallbackT cb) override {
    post([submit = file_submit(), request, cb](MasterStack&) { start_file_delete(submit, request, cb); });
  }

 private:
  // Queues f for the worker with the stack kept alive until it has run. The closure is not
  // mutable, so f has to be callable as const; that is why lambdas passed here copy a captured
  // callback or task onward instead of moving it.
  template <class F>
  bool post(F f) {
    runtime_->post([stack = stack_, f = std::move(f)] { f(*stack); });
    return true;
  }

  std::shared_ptr<IMasterScan> add_scan(std::shared_ptr<MasterTask> task, TimeDuration period,
                                        TimeDuration first_run_delay = TimeDuration::Milliseconds(0)) {
    // Written before the task is posted, while no other thread can see it.
    task->period = to_millis(period);
    // A negative delay counts as none: -500 ms becomes 0.
    const Millis delay = std::max<Millis>(0, to_millis(first_run_delay));
    post([task, delay](MasterStack& s) { s.add_scan(task, delay); });
    // The handle gets the same task object as the stack, since Demand() and Remove() identify the
    // scan by it.
    return std::make_shared<ScanHandle>(runtime_, stack_, std::move(task));
  }

  void submit(std::shared_ptr<MasterTask> task) {
    post([task = std::move(task)](MasterStack& s) { s.submit(task); });
  }

  // Each step of a file procedure is queued after the callback that asks for it has returned.
  SubmitTask file_submit() {
    // Captures the runtime and the stack but not this handle, so a file transfer under way can
    // still queue its next step after the application has dropped the handle.
    return [runtime = runtime_, stack = stack_](std::shared_ptr<MasterTask> task) {
      runtime->post([stack, task = std::move(task)] { stack->submit(task); });
    };
  }

  void operate(const AnyCommand& command, uint16_t index, CommandCallbackT callback, const TaskConfig& config) {
    submit(make_direct_operate_task(command, index, mode_, std::move(callback), config));
  }

  // Keeps the channel handle alive as long as a master made from it: the channel's own shutdown on
  // destruction waits for the last of them, and the destructor above can still release its
  // addresses.
  std::shared_ptr<ChannelHandle> channel_;
  std::shared_ptr<Runtime> runtime_;
  std::shared_ptr<MasterStack> stack_;
  // Must stay declared after stack_: members are initialised in declaration order, and this one
  // comes from stack_->stats().
  std::shared_ptr<const MasterStats> stats_;
  IndexQualifierMode mode_;
};

}  // namespace

// Runs once neither the application nor a remaining master handle refers to this object.
ChannelHandle::~ChannelHandle() { Shutdown(); }

void ChannelHandle::Shutdown() {
  // The closure owns the channel, so it is still there when the worker runs the shutdown, even
  // when posted from the destructor.
  channel_->runtime()->post([channel = channel_] { channel->shutdown(); });
}

void ChannelHandle::SetRetry(const ChannelRetry& retry) {
  channel_->runtime()->post([channel = channel_, retry] { channel->set_retry(retry); });
}

// Reserves the address pair, builds the stack on the calling thread and posts it to the channel.
// The handle is returned without waiting for the worker to add the stack.
std::shared_ptr<IMaster> ChannelHandle::AddMaster(const LogName& id, std::shared_ptr<ISOEHandler> soe_handler,
                                                  std::shared_ptr<IMasterApplication> application,
                                                  const MasterStackConfig& config) {
  const std::pair<uint16_t, uint16_t> pair{config.link.LocalAddr, config.link.RemoteAddr};
  {
    std::lock_guard lock(mutex_);
    // Both addresses must be equal to count as a duplicate: local 1 with remote 10 and local 1
    // with remote 11 can share the channel, while a second 1 and 10 gets nullptr.
    if (std::find(addresses_.begin(), addresses_.end(), pair) != addresses_.end()) return nullptr;
    addresses_.push_back(pair);
  }
  const auto& runtime = channel_->runtime();
  // The new master starts with the log filters the channel has at this moment; SetLogFilters() on
  // its handle changes them later.
  Logger logger(runtime->log_handler, id, channel_->logger().filters());
  auto stack = std::make_shared<MasterStack>(channel_, runtime, std::move(logger), std::move(soe_handler),
                                             std::move(application), config);
  // Posted before the handle exists, so requests made through the handle are queued behind the
  // adding of its stack.
  runtime->post([channel = channel_, stack] { channel->add_stack(stack); });
  return std::make_shared<MasterHandle>(shared_from_this(), runtime, std::move(stack),
                                        config.master.controlQualifierMode);
}

// Lets other sources create the hold while its class stays private to this one.
std::shared_ptr<IConfirmHold> make_confirm_hold(std::shared_ptr<Runtime> runtime, std::weak_ptr<MasterStack> stack,
                                                uint64_t id) {
  return std::make_shared<ConfirmHoldHandle>(std::move(runtime), std::move(stack), id);
}

// Called from the master handle's destructor on whichever thread drops it, hence the same lock as
// in AddMaster(). Afterwards the pair can be used for a new master.
void ChannelHandle::release_addresses(uint16_t local, uint16_t remote) {
  std::lock_guard lock(mutex_);
  std::erase(addresses_, std::make_pair(local, remote));
}

}  // namespace dnp3
