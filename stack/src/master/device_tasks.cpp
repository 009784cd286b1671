// SPDX-License-Identifier: Apache-2.0
#include "master/device_tasks.h"

#include <algorithm>
#include <optional>

#include "app/object_header_reader.h"
#include "app/requests.h"

namespace dnp3 {

namespace {

// Implements the tasks that set an outstation's clock, freeze its counters and restart it, each
// handed out as a MasterTask by a factory function at the end. MasterSession drives a task through
// on_sending, request, on_fragment for an expected answer, and on_complete with the result. A time
// sync can take two exchanges: the step, send time and measured delay kept in the task carry over
// from the first to the second. Freeze and restart take one. An answer that does not fit ends the
// task with FAILURE_BAD_RESPONSE.
constexpr uint8_t TIME_DELAY_GROUP = 52;
constexpr uint8_t COARSE_DELAY = 1;  // g52v1: seconds
constexpr uint8_t FINE_DELAY = 2;    // g52v2: milliseconds
constexpr uint8_t COUNTER_GROUP = 20;
constexpr Millis MS_PER_S = 1000;

// A response that is one fragment and reports no request error.
bool single_clean_fragment(const app::ResponseHeader& header) {
  // Without both FIR and FIN the fragment is part of a longer response, which none of these tasks
  // accepts.
  return header.control.fir && header.control.fin && !app::has_request_error(header.iin);
}

// The one g52 time delay (qualifier 0x07 or 0x08, one object) a response must carry, in ms; nothing
// when the objects are anything else. `fine_only`: DELAY_MEASURE answers only with g52v2.
std::optional<Millis> single_time_delay(std::span<const uint8_t> objects, bool fine_only) {
  app::ObjectHeaderReader reader(objects);
  const auto header = reader.next();
  // Anything left after the first header makes the whole answer unusable, not just the extra part.
  if (!header || !reader.done()) return std::nullopt;
  const bool count = header->qualifier == app::qualifier::UINT8_CNT || header->qualifier == app::qualifier::UINT16_CNT;
  const bool variation = header->variation == FINE_DELAY || (!fine_only && header->variation == COARSE_DELAY);
  // The size check also guards the two byte reads below.
  if (header->group != TIME_DELAY_GROUP || !variation || !count || header->count != 1 || header->objects.size() != 2)
    return std::nullopt;
  // Low byte first: 0x2C 0x01 is 300, so 300 ms as g52v2 and 300000 ms as g52v1.
  const Millis value = header->objects[0] | (header->objects[1] << 8);
  return header->variation == COARSE_DELAY ? value * MS_PER_S : value;
}

// A small state machine over Step. LAN sends RECORD, then WRITE with the UTC noted when RECORD
// went out. NonLAN sends MEASURE, then WRITE with the current UTC plus the measured delay. Write
// goes straight to WRITE. An accepted answer that is not the last moves step_ on and sets the
// result's `again`, and the session then sends the next request before another task can start.
class TimeSyncTask final : public MasterTask {
 public:
  TimeSyncTask(TimeSyncMode method, bool automatic, std::shared_ptr<MasterStats> stats, TimeSyncCallbackT callback,
               TaskConfig config)
      : MasterTask(type_of(method, automatic), name_of(method), std::move(config)),
        method_(method),
        stats_(std::move(stats)),
        callback_(std::move(callback)) {
    priority = automatic ? priority::TIME_SYNC : priority::FUNCTION;
  }

  // Must run before request, which is const and only reads what is stored here. recorded_utc_ is
  // set at RECORD alone and so survives the WRITE send, while write_utc_ is refreshed on each
  // send, so that WRITE carries the time of its own sending.
  void on_sending(Millis now, uint64_t utc_ms) override {
    if (step_ == Step::START) step_ = first_step();
    if (step_ == Step::MEASURE) sent_at_ = now;
    if (step_ == Step::RECORD) recorded_utc_ = utc_ms;
    write_utc_ = utc_ms;
  }

  std::vector<uint8_t> request(uint8_t seq) const override {
    switch (step_ == Step::START ? first_step() : step_) {
      // The session does not send an empty request: it ends the task with
      // FAILURE_MESSAGE_FORMAT_ERROR.
      case Step::START: return {};  // no method
      case Step::RECORD: return app::function_request(seq, app::FunctionCode::RECORD_CURRENT_TIME);
      case Step::MEASURE: return app::function_request(seq, app::FunctionCode::DELAY_MEASURE);
      case Step::WRITE:
        if (method_ == TimeSyncMode::LAN) return app::write_last_recorded_time(seq, recorded_utc_);
        // delay_ is empty for the Write method, which therefore sends the plain UTC.
        return app::write_absolute_time(seq, write_utc_ + static_cast<uint64_t>(delay_.value_or(0)));
    }
    return {};
  }

  FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool,
                             TaskContext& ctx) override {
    if (!single_clean_fragment(header)) return fail(ctx, "Unexpected response to task: ");
    if (step_ == Step::MEASURE) {
      // Sent at 1000, answered at 1250 with a reported delay of 50 ms: delay_ becomes (1250 - 1000
      // - 50) / 2 = 100, which WRITE adds to its UTC. A reported delay longer than the round trip
      // gives 0.
      const auto turnaround = single_time_delay(objects, true);
      if (!turnaround) return fail(ctx, "No time delay in the response to task: ");
      // Half the round trip the outstation did not spend on the request, never negative.
      delay_ = std::max<Millis>(0, (ctx.now - sent_at_ - *turnaround) / 2);
      step_ = Step::WRITE;
      return {true, TaskCompletion::SUCCESS, true};
    }
    // RECORD and WRITE are acknowledged by a response without objects.
    if (!objects.empty()) return fail(ctx, "Unexpected response to task: ");
    if (step_ == Step::RECORD) {
      step_ = Step::WRITE;
      return {true, TaskCompletion::SUCCESS, true};
    }
    return {true, TaskCompletion::SUCCESS};
  }

  void on_complete(TaskCompletion result) override {
    // Built before the reset below clears delay_. A NonLAN run that fails at MEASURE reports no
    // delay; one that fails at WRITE still reports what it measured.
    const TimeSyncResult out{result, method_, method_ == TimeSyncMode::NonLAN ? delay_ : std::nullopt};
    // Ready for the next run (the automatic task runs again on the next IIN1.4).
    step_ = Step::START;
    delay_.reset();
    if (stats_) stats_->on_time_sync(out);
    if (callback_) callback_(out);
  }

 private:
  // START: nothing sent yet; the first request is the method's first step.
  enum class Step : uint8_t { START, RECORD, MEASURE, WRITE };

  Step first_step() const {
    switch (method_) {
      case TimeSyncMode::LAN: return Step::RECORD;
      case TimeSyncMode::NonLAN: return Step::MEASURE;
      case TimeSyncMode::Write: return Step::WRITE;
      case TimeSyncMode::None: break;
    }
    return Step::START;
  }

  static MasterTaskType type_of(TimeSyncMode method, bool automatic) {
    if (!automatic) return MasterTaskType::USER_TASK;
    // An automatic Write is reported as LAN_TIME_SYNC too.
    return method == TimeSyncMode::NonLAN ? MasterTaskType::NON_LAN_TIME_SYNC : MasterTaskType::LAN_TIME_SYNC;
  }
  static const char* name_of(TimeSyncMode method) {
    switch (method) {
      case TimeSyncMode::LAN: return "LAN Time Sync";
      case TimeSyncMode::NonLAN: return "Non-LAN Time Sync";
      case TimeSyncMode::Write: return "Time Write";
      case TimeSyncMode::None: break;
    }
    return "Time Sync";
  }
  // The session takes this completion as a rejected fragment: it sends no confirm for it and the
  // task gets no further step.
  FragmentResult fail(TaskContext& ctx, const char* why) const {
    ctx.logger.log(flags::WARN, std::string(why) + name);
    return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
  }

  TimeSyncMode method_;
  std::shared_ptr<MasterStats> stats_;
  TimeSyncCallbackT callback_;
  Step step_ = Step::START;
  Millis sent_at_ = 0;
  uint64_t recorded_utc_ = 0;
  uint64_t write_utc_ = 0;
  std::optional<Millis> delay_;
};

// One request for all objects of group 20, variation 0. The freeze type changes only the function
// code and whether an answer is awaited.
class FreezeTask final : public MasterTask {
 public:
  FreezeTask(FreezeType type, FreezeCallbackT callback, TaskConfig config)
      : MasterTask(MasterTaskType::USER_TASK, "Freeze Counters", std::move(config)),
        type_(type),
        callback_(std::move(callback)) {
    priority = priority::FUNCTION;
  }

  std::vector<uint8_t> request(uint8_t seq) const override {
    return app::all_objects_request(seq, function(), GroupVariationID(COUNTER_GROUP, 0));
  }
  // For the NR forms the session reports SUCCESS as soon as the request is sent, so that result
  // does not show that the outstation acted on it.
  bool expects_response() const override {
    return type_ != FreezeType::IMMED_FREEZE_NR && type_ != FreezeType::FREEZE_CLEAR_NR;
  }

  FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool,
                             TaskContext& ctx) override {
    if (single_clean_fragment(header) && objects.empty()) return {true, TaskCompletion::SUCCESS};
    ctx.logger.log(flags::WARN, std::string("Unexpected response to task: ") + name);
    return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
  }

  void on_complete(TaskCompletion result) override {
    if (callback_) callback_(result);
  }

 private:
  app::FunctionCode function() const {
    switch (type_) {
      case FreezeType::IMMED_FREEZE: return app::FunctionCode::IMMED_FREEZE;
      case FreezeType::IMMED_FREEZE_NR: return app::FunctionCode::IMMED_FREEZE_NR;
      case FreezeType::FREEZE_CLEAR: return app::FunctionCode::FREEZE_CLEAR;
      case FreezeType::FREEZE_CLEAR_NR: return app::FunctionCode::FREEZE_CLEAR_NR;
    }
    return app::FunctionCode::IMMED_FREEZE;
  }

  FreezeType type_;
  FreezeCallbackT callback_;
};

// One exchange whose answer must carry the time the outstation expects to be away, in seconds or
// milliseconds.
class RestartTask final : public MasterTask {
 public:
  RestartTask(RestartType type, RestartCallbackT callback, TaskConfig config)
      : MasterTask(MasterTaskType::USER_TASK, type == RestartType::COLD ? "Cold Restart" : "Warm Restart",
                   std::move(config)),
        type_(type),
        callback_(std::move(callback)) {
    priority = priority::FUNCTION;
  }

  std::vector<uint8_t> request(uint8_t seq) const override {
    return app::function_request(
        seq, type_ == RestartType::COLD ? app::FunctionCode::COLD_RESTART : app::FunctionCode::WARM_RESTART);
  }

  FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool,
                             TaskContext& ctx) override {
    const auto delay = single_clean_fragment(header) ? single_time_delay(objects, false) : std::nullopt;
    if (!delay) {
      ctx.logger.log(flags::WARN, std::string("Unexpected response to task: ") + name);
      return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
    }
    // on_complete is given only the completion, so the delay is kept here for the callback.
    delay_ms_ = *delay;
    // The last value is quiet_for: the session starts no task for that many ms, then demands the
    // tasks tied to DEVICE_RESTART. A g52v1 value of 30 holds it for 30000 ms; 0 means no pause.
    return {true, TaskCompletion::SUCCESS, false, *delay};
  }

  void on_complete(TaskCompletion result) override {
    if (!callback_) return;
    const Millis delay = result == TaskCompletion::SUCCESS ? delay_ms_ : 0;
    callback_(RestartResult{result, TimeDuration::Milliseconds(delay)});
  }

 private:
  RestartType type_;
  RestartCallbackT callback_;
  Millis delay_ms_ = 0;
};

}  // namespace

// `automatic` selects only type and priority here; MasterSession::add_startup makes the task
// recurring. Both `stats` and `callback` may be empty.
std::shared_ptr<MasterTask> make_time_sync_task(TimeSyncMode method, bool automatic, std::shared_ptr<MasterStats> stats,
                                                TimeSyncCallbackT callback, TaskConfig config) {
  return std::make_shared<TimeSyncTask>(method, automatic, std::move(stats), std::move(callback), std::move(config));
}

std::shared_ptr<MasterTask> make_freeze_task(FreezeType type, FreezeCallbackT callback, TaskConfig config) {
  return std::make_shared<FreezeTask>(type, std::move(callback), std::move(config));
}

std::shared_ptr<MasterTask> make_restart_task(RestartType type, RestartCallbackT callback, TaskConfig config) {
  return std::make_shared<RestartTask>(type, std::move(callback), std::move(config));
}

}  // namespace dnp3
