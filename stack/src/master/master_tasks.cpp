// SPDX-License-Identifier: Apache-2.0
#include "master/master_tasks.h"

#include "app/requests.h"
#include "app/response_parser.h"
#include "master/command_task.h"

namespace dnp3 {

namespace {

// Reads: any number of fragments, each checked whole and delivered to the handler as it arrives.
class ReadTask final : public MasterTask {
 public:
  using Builder = std::function<std::vector<uint8_t>(uint8_t seq)>;
  ReadTask(MasterTaskType type, const char* name, TaskConfig config, Builder build)
      : MasterTask(type, name, std::move(config)), build_(std::move(build)) {}

  // The builder runs afresh for each request, so one task can be sent many times, each time with
  // the sequence number passed in; nothing encoded is kept between runs.
  std::vector<uint8_t> request(uint8_t seq) const override { return build_(seq); }

  // Says after each fragment whether the read goes on. A two-fragment answer runs like this:
  // FIR=1, FIN=0 with `first` true is delivered and returns done=false; then FIR=0, FIN=1 with
  // `first` false is delivered and returns done=true. A failure also ends the task, but what
  // earlier fragments delivered to the handler is not taken back.
  FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool first,
                             TaskContext& ctx) override {
    // FIR must be set on the task's first fragment and clear on the later ones. The check comes
    // before parsing, so a fragment out of place delivers nothing to the handler.
    if (header.control.fir != first) {
      ctx.logger.log(flags::WARN, first ? "First response fragment without FIR" : "Unexpected FIR in a later fragment");
      return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
    }
    if (const auto error = app::parse_and_deliver(objects, ctx.soe, ctx.skipped, ctx.events)) {
      ctx.logger.log(flags::WARN, "Rejected response: " + error->to_string());
      return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
    }
    // Success here covers this fragment only: without FIN, done is false and the task waits for
    // more.
    return {header.control.fin, TaskCompletion::SUCCESS};
  }

 private:
  Builder build_;
};

// Requests answered by a single fragment without objects: (dis)able unsolicited, clear restart.
class NullResponseTask final : public MasterTask {
 public:
  using Builder = std::function<std::vector<uint8_t>(uint8_t seq)>;
  NullResponseTask(MasterTaskType type, const char* name, Builder build, bool restart_must_clear)
      : MasterTask(type, name, TaskConfig::Default()),
        build_(std::move(build)),
        restart_must_clear_(restart_must_clear) {}

  std::vector<uint8_t> request(uint8_t seq) const override { return build_(seq); }

  // Ends the task on whatever fragment arrives, so `first` is not needed: an answer split over
  // several fragments lacks FIR or FIN in its first one and fails there.
  FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool,
                             TaskContext& ctx) override {
    // DEVICE_RESTART counts against the answer only when this request was meant to clear it. An
    // empty FIR+FIN answer with that bit still set fails a clear-restart task, yet passes for
    // enabling or disabling unsolicited, where the bit may rightly still be up.
    const bool ok = header.control.fir && header.control.fin && objects.empty() &&
                    !app::has_request_error(header.iin) &&
                    !(restart_must_clear_ && (header.iin.LSB & app::iin1::DEVICE_RESTART));
    if (!ok) ctx.logger.log(flags::WARN, std::string("Unexpected response to task: ") + name);
    return {true, ok ? TaskCompletion::SUCCESS : TaskCompletion::FAILURE_BAD_RESPONSE};
  }

 private:
  Builder build_;
  // True makes a response that still carries DEVICE_RESTART a failure.
  bool restart_must_clear_;
};

// Start-up reads and the event scan run with the default TaskConfig, as no user callback or
// setting belongs to them; user_read takes the caller's instead.
std::shared_ptr<MasterTask> startup_read(MasterTaskType type, const char* name, ClassField classes, int prio) {
  auto task = std::make_shared<ReadTask>(type, name, TaskConfig::Default(),
                                         [classes](uint8_t seq) { return app::class_read(seq, classes); });
  task->priority = prio;
  return task;
}

std::shared_ptr<MasterTask> user_read(TaskConfig config, ReadTask::Builder build) {
  auto task =
      std::make_shared<ReadTask>(MasterTaskType::USER_TASK, "Application Poll", std::move(config), std::move(build));
  task->priority = priority::USER_SCAN;
  return task;
}

}  // namespace

std::shared_ptr<MasterTask> make_clear_restart_task() {
  auto task = std::make_shared<NullResponseTask>(
      MasterTaskType::CLEAR_RESTART, "Clear Restart IIN", [](uint8_t seq) { return app::clear_restart(seq); }, true);
  task->priority = priority::CLEAR_RESTART;
  return task;
}

std::shared_ptr<MasterTask> make_unsolicited_task(bool enable, ClassField classes) {
  // Captures by value, since the task keeps the builder and calls it long after this function has
  // returned.
  auto build = [enable, classes](uint8_t seq) {
    return enable ? app::enable_unsolicited(seq, classes) : app::disable_unsolicited(seq, classes);
  };
  auto task = std::make_shared<NullResponseTask>(
      enable ? MasterTaskType::ENABLE_UNSOLICITED : MasterTaskType::DISABLE_UNSOLICITED,
      enable ? "Enable Unsolicited" : "Disable Unsolicited", build, false);
  task->priority = enable ? priority::ENABLE_UNSOLICITED : priority::DISABLE_UNSOLICITED;
  return task;
}

std::shared_ptr<MasterTask> make_integrity_task(ClassField classes) {
  auto task =
      startup_read(MasterTaskType::STARTUP_INTEGRITY_POLL, "Startup Integrity Poll", classes, priority::INTEGRITY_POLL);
  // Set only if class 0 is really asked for: a poll configured with event classes alone succeeds
  // without counting as an integrity read.
  task->reads_class0 = classes.HasClass(ClassField::CLASS_0);
  return task;
}

// Bits outside EVENT_CLASSES are masked off, so class 0 plus class 1 becomes a read of class 1
// alone, and reads_class0 stays false.
std::shared_ptr<MasterTask> make_event_scan_task(ClassField classes) {
  return startup_read(MasterTaskType::AUTO_EVENT_SCAN, "Application Poll",
                      ClassField(classes.bitfield & ClassField::EVENT_CLASSES), priority::EVENT_SCAN);
}

std::shared_ptr<MasterTask> make_class_read_task(ClassField classes, const TaskConfig& config) {
  auto task = user_read(config, [classes](uint8_t seq) { return app::class_read(seq, classes); });
  // A user's own class 0 poll counts as an integrity read too, just like the start-up one.
  task->reads_class0 = classes.HasClass(ClassField::CLASS_0);
  return task;
}

std::shared_ptr<MasterTask> make_all_objects_read_task(GroupVariationID gv, const TaskConfig& config) {
  return user_read(config, [gv](uint8_t seq) { return app::all_objects_read(seq, gv); });
}

std::shared_ptr<MasterTask> make_range_read_task(GroupVariationID gv, uint16_t start, uint16_t stop,
                                                 const TaskConfig& config) {
  return user_read(config, [gv, start, stop](uint8_t seq) { return app::range_read(seq, gv, start, stop); });
}

// Operates in one step, with no SELECT before it. The callback is moved into the task.
std::shared_ptr<MasterTask> make_direct_operate_task(const AnyCommand& command, uint16_t index, IndexQualifierMode mode,
                                                     CommandCallbackT callback, const TaskConfig& config) {
  return make_command_task(command, index, OperateType::DIRECT_OPERATE, mode, std::move(callback), config, nullptr);
}

}  // namespace dnp3
