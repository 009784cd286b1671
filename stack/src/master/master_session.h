#pragma once
// The master's protocol engine for one outstation, without sockets or timers of its own: link
// frames and time go in, frames to send and the next wake-up time come out, and the user's handler,
// application and task callbacks are called along the way.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dnp3/config.h"
#include "dnp3/master.h"
#include "link/link_frame.h"
#include "log/logger.h"
#include "master/master_stats.h"
#include "master/master_task.h"
#include "master/task_scheduler.h"
#include "transport/reassembler.h"
#include "transport/segmenter.h"

namespace dnp3 {

class ISessionOutput {
 public:
  virtual ~ISessionOutput() = default;
  // Whole link frames to write to the connection.
  virtual void send(std::vector<uint8_t> frames) = 0;
};

class MasterSession {
 public:
  MasterSession(Logger logger, std::shared_ptr<ISOEHandler> soe, std::shared_ptr<IMasterApplication> app,
                const MasterStackConfig& config, ISessionOutput& output);

  void on_link_up(Millis now);
  void on_link_down(Millis now);
  void on_frame(const link::LinkHeader& header, std::span<const uint8_t> user_data, Millis now);
  // Call at or after next_wakeup().
  void on_timer(Millis now);
  Millis next_wakeup(Millis now) const;

  // Recurring scans stay until removed; one-shot tasks run once (or fail at once while offline).
  void add_recurring(std::shared_ptr<MasterTask> task, Millis now);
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
  void on_user_data(std::span<const uint8_t> segment, uint16_t source, Millis now);
  void on_apdu(std::span<const uint8_t> apdu, Millis now);
  // Each returns whether the fragment was accepted (expected, parsed and delivered).
  bool on_response(const app::ResponseHeader& header, std::span<const uint8_t> objects, Millis now);
  bool on_unsolicited(const app::ResponseHeader& header, std::span<const uint8_t> objects);
  void handle_iin(const IINField& iin, Millis now);

  void check_tasks(Millis now);
  void start_task(std::shared_ptr<MasterTask> task, Millis now);
  void complete_task(std::shared_ptr<MasterTask> task, TaskCompletion result, Millis now);
  void fail_one_shot(const std::shared_ptr<MasterTask>& task, TaskCompletion result);
  void notify_complete(MasterTask& task, TaskCompletion result);

  void send_apdu(std::span<const uint8_t> apdu);
  void send_link(const link::LinkHeader& header);
  void send_confirm(bool unsolicited, uint8_t seq);
  void check_keep_alive(Millis now);

  Logger logger_;
  std::shared_ptr<ISOEHandler> soe_;
  std::shared_ptr<IMasterApplication> app_;
  MasterStackConfig config_;
  ISessionOutput& output_;
  std::shared_ptr<MasterStats> stats_ = std::make_shared<MasterStats>();

  TaskScheduler scheduler_;
  transport::Reassembler reassembler_;
  transport::Segmenter segmenter_;

  std::shared_ptr<MasterTask> disable_unsol_;
  std::shared_ptr<MasterTask> integrity_;
  std::shared_ptr<MasterTask> enable_unsol_;
  std::shared_ptr<MasterTask> clear_restart_;
  std::shared_ptr<MasterTask> event_scan_;

  bool online_ = false;
  std::shared_ptr<MasterTask> running_;
  bool first_fragment_ = true;
  uint8_t solicited_seq_ = 0;
  Millis response_deadline_ = kNever;

  // Link keep-alive: a status request after this long without a received frame.
  Millis last_rx_ = 0;
  Millis keep_alive_check_ = kNever;
  Millis link_status_deadline_ = kNever;
};

}  // namespace dnp3
