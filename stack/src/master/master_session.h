#pragma once
// The master's protocol engine for one outstation, without sockets or timers of its own: link
// frames and time go in; frames to send, the next wake-up time and a request to drop the connection
// go out through ISessionIO, and the user's handler, application and task callbacks are called
// along the way.
#include <chrono>
#include <cstdint>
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
#include "master/master_stats.h"
#include "master/master_task.h"
#include "master/skipped_object_log.h"
#include "master/task_scheduler.h"
#include "transport/reassembler.h"
#include "transport/segmenter.h"

namespace dnp3 {

// What the session asks of the connection and the clock it runs on.
class ISessionIO {
 public:
  virtual ~ISessionIO() = default;
  // Whole link frames to write to the connection.
  virtual void send(std::vector<uint8_t> frames) = 0;
  // One call of on_timer() at `at` or later, replacing the previous request; NEVER cancels it.
  virtual void arm_timer(Millis at) = 0;
  // The connection is dead (no link status came back): end it as a failed one. The channel
  // reconnects through its retry and reports the link down, now or after this call returns.
  virtual void fail_connection(std::string reason) = 0;
  // The wall clock time synchronisation writes to the outstation: ms since 1970 UTC.
  virtual uint64_t utc_now() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  }
};

class MasterSession {
 public:
  MasterSession(Logger logger, std::shared_ptr<ISOEHandler> soe, std::shared_ptr<IMasterApplication> app,
                const MasterStackConfig& config, ISessionIO& io);

  void on_link_up(Millis now);
  void on_link_down(Millis now);
  void on_frame(const link::LinkHeader& header, std::span<const uint8_t> user_data, Millis now);
  // Call at or after the time last armed.
  void on_timer(Millis now);
  Millis next_wakeup(Millis now) const;

  // Recurring scans stay until removed (a period of NEVER: run only when demanded); one-shot tasks
  // run once (or fail at once while offline).
  // A scan's first run is due `first_run_delay` after `now` (0: at once, or at link-up).
  void add_recurring(std::shared_ptr<MasterTask> task, Millis now, Millis first_run_delay = 0);
  void remove_recurring(const MasterTask* task);
  void submit(std::shared_ptr<MasterTask> task, Millis now);
  void demand(MasterTask& task, Millis now);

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

  void on_user_data(std::span<const uint8_t> segment, uint16_t source, Millis now);
  void on_apdu(std::span<const uint8_t> apdu, Millis now);
  // Each returns whether the fragment was accepted (expected, parsed and delivered). `answered` is
  // the task whose response it was, accepted or not.
  bool on_response(const app::ResponseHeader& header, std::span<const uint8_t> objects, Millis now,
                   const MasterTask*& answered);
  bool on_unsolicited(const app::ResponseHeader& header, std::span<const uint8_t> objects);
  void handle_iin(const IINField& iin, Millis now, const MasterTask* answered);
  // Hands the accepted fragment's event records, and a rise of the overflow bit, to the handler.
  void deliver_events(const app::ResponseHeader& header);
  app::EventCapture event_capture(const app::ResponseHeader& header);
  void on_confirmed_user_data(const link::LinkHeader& header, std::span<const uint8_t> user_data, Millis now);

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
  void extend_response_deadline(bool first_segment, Millis now);

  void send_apdu(std::span<const uint8_t> apdu);
  void send_link(const link::LinkHeader& header);
  void send_confirm(bool unsolicited, uint8_t seq);
  // Returns false when it dropped the connection.
  bool check_keep_alive(Millis now);
  void rearm(Millis now);

  Logger logger_;
  SkippedObjectLog skipped_log_{logger_};
  std::shared_ptr<ISOEHandler> soe_;
  std::shared_ptr<IMasterApplication> app_;
  MasterStackConfig config_;
  ISessionIO& io_;
  std::shared_ptr<MasterStats> stats_ = std::make_shared<MasterStats>();

  // Configured durations, NEVER for "never".
  Millis response_timeout_;
  Millis keep_alive_period_;
  Millis link_timeout_;

  TaskScheduler scheduler_;
  transport::Reassembler reassembler_;
  transport::Segmenter segmenter_;

  std::shared_ptr<MasterTask> disable_unsol_;
  std::shared_ptr<MasterTask> integrity_;
  std::shared_ptr<MasterTask> enable_unsol_;
  std::shared_ptr<MasterTask> clear_restart_;
  std::shared_ptr<MasterTask> event_scan_;
  std::shared_ptr<MasterTask> time_sync_;
  std::vector<Reaction> reactions_;

  // The event records of the fragment being delivered; reused, bounded by one fragment's objects.
  std::vector<EventRecord> event_records_;
  // IIN2.3 as the last accepted fragment had it: the handler hears of each rise once.
  bool event_overflow_ = false;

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
  // The FCB the next confirmed user data frame carries; unknown until a reset or the first frame.
  std::optional<bool> expected_fcb_;

  // Link keep-alive: a status request after this long without a received frame.
  Millis last_rx_ = 0;
  Millis keep_alive_check_ = NEVER;
  Millis link_status_deadline_ = NEVER;
};

}  // namespace dnp3
