// SPDX-License-Identifier: Apache-2.0
#pragma once
// The master's application layer toward one outstation, over its link session, without sockets or
// timers of its own: link frames and time go in; frames to send, the next wake-up time, the line's
// turn and a request to drop the connection go out through ISessionIO, and the user's handler,
// application and task callbacks are called along the way. It runs the tasks, reacts to IIN bits
// and delivers each unsolicited fragment once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dnp3stack/config.h"
#include "dnp3stack/master.h"
#include "link/link_frame.h"
#include "log/logger.h"
#include "master/clock.h"
#include "master/file_waits.h"
#include "master/held_confirms.h"
#include "master/link_session.h"
#include "master/master_stats.h"
#include "master/master_task.h"
#include "master/session_io.h"
#include "master/skipped_object_log.h"
#include "master/task_scheduler.h"

namespace dnp3 {

class MasterSession final : private ILinkSessionUser {
 public:
  MasterSession(Logger logger, std::shared_ptr<ISOEHandler> soe, std::shared_ptr<IMasterApplication> app,
                const MasterStackConfig& config, ISessionIO& io);

  void on_link_up(Millis now);
  void on_link_down(Millis now);
  void on_frame(const link::LinkHeader& header, std::span<const uint8_t> user_data, Millis now);
  // Call at or after the time last armed.
  void on_timer(Millis now);
  // The line's turn, which the session waited for, is its own now.
  void on_turn(Millis now);
  Millis next_wakeup(Millis now) const;

  // Recurring scans stay until removed (a period of NEVER: run only when demanded); one-shot tasks
  // run once (or fail at once while offline).
  // A scan's first run is due `first_run_delay` after `now` (0: at once, or at link-up).
  void add_recurring(std::shared_ptr<MasterTask> task, Millis now, Millis first_run_delay = 0);
  void remove_recurring(const MasterTask* task);
  void submit(std::shared_ptr<MasterTask> task, Millis now);
  void demand(MasterTask& task, Millis now);
  // Settings changed while running (see MasterChanges).
  void reconfigure(const MasterChanges& changes, Millis now);

  // From the handler's hold of a confirm (ISessionIO::hold_confirm). `done` hears whether the
  // confirm went out: false at once for a confirm no longer held (its connection dropped).
  void on_confirm_released(uint64_t id, std::function<void(bool sent)> done, Millis now);
  void on_confirm_given_up(uint64_t id, Millis now);

  void on_unknown_source(uint16_t src) { app_->OnUnknownSourceAddress(src); }
  void on_unknown_destination(uint16_t dest) { app_->OnUnknownDestinationAddress(dest); }

  Logger& logger() { return logger_; }
  bool online() const { return online_; }
  // Shared with the user's handle, which reads it from other threads.
  const std::shared_ptr<MasterStats>& stats() const { return stats_; }
  const MasterStackConfig& config() const { return config_; }

 private:
  // A task that IIN bits ask for, and the bits.
  struct Reaction {
    std::shared_ptr<MasterTask> task;
    uint8_t iin1 = 0;
    uint8_t iin2 = 0;
    bool raised_by(const IINField& iin) const { return (iin.LSB & iin1) != 0 || (iin.MSB & iin2) != 0; }
  };

  // ILinkSessionUser
  void on_fragment(std::span<const uint8_t> apdu, Millis now) override;
  void on_fragment_progress(bool first, Millis now) override;
  void on_fragment_dropped() override { stats_->on_bad_response(); }
  bool take_line(Millis now) override;
  void on_keep_alive_sent() override { app_->OnKeepAliveInitiated(); }
  void on_keep_alive_answered() override { app_->OnKeepAliveSuccess(); }
  bool on_keep_alive_failed() override;

  // Each returns whether the fragment was accepted (expected, parsed and delivered). `answered` is
  // the task whose response it was, accepted or not.
  bool on_response(const app::ResponseHeader& header, std::span<const uint8_t> objects, Millis now,
                   const MasterTask*& answered);
  bool on_unsolicited(const app::ResponseHeader& header, std::span<const uint8_t> objects, Millis now);
  void handle_iin(const IINField& iin, Millis now, const MasterTask* answered);
  // Hands the accepted fragment's event records, and a rise of the overflow bit, to the handler;
  // true when it holds the fragment's confirm.
  bool deliver_events(const app::ResponseHeader& header, Millis now);
  // Sends the confirms released in fragment order and goes on with what waited for them.
  void send_released(Millis now);
  // No request starts while the handler holds a confirm.
  bool confirms_held() const { return !held_.empty(); }
  app::EventCapture event_capture(const app::ResponseHeader& header);

  void check_tasks(Millis now);
  void start_task(std::shared_ptr<MasterTask> task, Millis now);
  // Sends the running task's request for the current sequence number; false when the task ended
  // with it (it could not be encoded, or nothing answers it).
  bool send_request(Millis now);
  // After a restart's quiet time: what IIN1.7 DEVICE_RESTART asks for.
  void end_quiet(Millis now);
  void complete_task(std::shared_ptr<MasterTask> task, TaskCompletion result, Millis now);
  void abandon_response(const char* why, TaskCompletion result, Millis now);
  void fail_one_shot(const std::shared_ptr<MasterTask>& task, TaskCompletion result);
  void notify_complete(MasterTask& task, TaskCompletion result);
  // Turns of a line shared with other outstations: taken to send a request (a task's or a
  // keep-alive's, never both at once), given back when its exchange ends.
  bool acquire_turn(int priority);
  void settle_turn();

  void send_apdu(std::span<const uint8_t> apdu);
  void send_confirm(bool unsolicited, uint8_t seq);
  void rearm(Millis now);

  Logger logger_;
  SkippedObjectLog skipped_log_{logger_};
  std::shared_ptr<ISOEHandler> soe_;
  std::shared_ptr<IMasterApplication> app_;
  MasterStackConfig config_;
  ISessionIO& io_;
  // The handler answered HoldsConfirms(): each fragment it is given events of waits for its release.
  const bool holds_confirms_;
  std::shared_ptr<MasterStats> stats_ = std::make_shared<MasterStats>();

  Millis response_timeout_;  // NEVER for "never"
  LinkSession link_;
  TaskScheduler<MasterTask> scheduler_;

  std::shared_ptr<MasterTask> disable_unsol_;
  std::shared_ptr<MasterTask> integrity_;
  std::shared_ptr<MasterTask> enable_unsol_;
  std::shared_ptr<MasterTask> clear_restart_;
  std::shared_ptr<MasterTask> event_scan_;
  std::shared_ptr<MasterTask> time_sync_;
  std::vector<Reaction> reactions_;

  std::shared_ptr<MasterTask> add_startup(std::shared_ptr<MasterTask> task, bool due_at_start, OnFailure on_failure,
                                          Millis now);
  // Removes a start-up task and the indications that ask for it.
  void drop_startup(std::shared_ptr<MasterTask>& task);
  void set_time_sync(TimeSyncMode mode, Millis now);

  // The event records of the fragment being delivered; reused, bounded by one fragment's objects.
  std::vector<EventRecord> event_records_;
  // IIN2.3 as the last accepted fragment had it: the handler hears of each rise once.
  bool event_overflow_ = false;

  HeldConfirms held_;
  FileWaits file_waits_;
  // The running task's next request (an OPERATE after its SELECT) waits for the held confirms.
  bool step_waits_ = false;

  bool online_ = false;
  std::shared_ptr<MasterTask> running_;
  uint32_t response_fragments_ = 0;  // fragments of the running task's response so far
  uint8_t solicited_seq_ = 0;
  Millis response_deadline_ = NEVER;
  Millis fragment_deadline_limit_ = NEVER;  // the furthest a fragment in progress extends the deadline
  // The outstation is restarting: no task starts before this (NEVER: not restarting).
  Millis quiet_until_ = NEVER;

  // The last unsolicited fragment accepted on this connection, to recognise its repetition.
  struct UnsolicitedSeen {
    uint8_t seq = 0;
    uint64_t hash = 0;
  };
  std::optional<UnsolicitedSeen> last_unsolicited_;

  bool holding_turn_ = false;
  bool waiting_turn_ = false;  // asked for the line's turn and not yet given it
};

}  // namespace dnp3
