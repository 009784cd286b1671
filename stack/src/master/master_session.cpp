#include "master/master_session.h"

#include <algorithm>

#include "app/requests.h"
#include "app/response_parser.h"
#include "master/app_log.h"
#include "master/master_tasks.h"

namespace dnp3 {


MasterSession::MasterSession(Logger logger, std::shared_ptr<ISOEHandler> soe, std::shared_ptr<IMasterApplication> app,
                             const MasterStackConfig& config, ISessionOutput& output)
    : logger_(std::move(logger)),
      soe_(soe ? std::move(soe) : std::make_shared<ISOEHandler>()),
      app_(app ? std::move(app) : std::make_shared<IMasterApplication>()),
      config_(config),
      output_(output),
      scheduler_(config.master.taskRetryPeriod.GetMilliseconds(), config.master.maxTaskRetryPeriod.GetMilliseconds(),
                 config.master.taskStartTimeout.GetMilliseconds()),
      reassembler_(config.master.maxRxFragSize) {
  const auto& m = config_.master;
  const ClassField events(m.unsolClassMask.bitfield & ClassField::EVENT_CLASSES);
  // Start-up tasks are due at once (they run at the first link-up) and idle after a success until
  // an indication asks for them again.
  auto startup = [&](std::shared_ptr<MasterTask> task, bool due_at_start) {
    task->recurring = true;
    task->blocks = true;
    task->due = due_at_start ? 0 : kNever;
    scheduler_.add(task, 0);
    return task;
  };
  clear_restart_ = startup(make_clear_restart_task(), false);
  clear_restart_->retry_on_timeout = false;
  if (m.disableUnsolOnStartup) disable_unsol_ = startup(make_unsolicited_task(false, ClassField::AllEventClasses()), true);
  if (m.startupIntegrityClassMask.bitfield != 0) integrity_ = startup(make_integrity_task(m.startupIntegrityClassMask), true);
  if (events.bitfield != 0) enable_unsol_ = startup(make_unsolicited_task(true, events), true);
  if ((m.eventScanOnEventsAvailableClassMask.bitfield & ClassField::EVENT_CLASSES) != 0) {
    event_scan_ = startup(make_event_scan_task(m.eventScanOnEventsAvailableClassMask), false);
    event_scan_->retry_on_timeout = false;
  }
}

void MasterSession::add_recurring(std::shared_ptr<MasterTask> task, Millis now) {
  task->recurring = true;
  scheduler_.add(std::move(task), now);
  check_tasks(now);
}

void MasterSession::remove_recurring(const MasterTask* task) { scheduler_.remove(task); }

void MasterSession::submit(std::shared_ptr<MasterTask> task, Millis now) {
  task->recurring = false;
  if (!online_) {
    fail_one_shot(task, TaskCompletion::FAILURE_NO_COMMS);
    return;
  }
  scheduler_.add(task, now);
  check_tasks(now);
}

void MasterSession::demand(MasterTask& task, Millis now) {
  scheduler_.demand(task, now, running_.get() == &task);
  check_tasks(now);
}

void MasterSession::on_link_up(Millis now) {
  if (online_) return;
  online_ = true;
  stats_->on_connect();
  solicited_seq_ = 0;
  reassembler_.Reset();
  last_rx_ = now;
  keep_alive_check_ = config_.link.KeepAliveTimeout == TimeDuration::Max()
                          ? kNever
                          : now + config_.link.KeepAliveTimeout.GetMilliseconds();
  link_status_deadline_ = kNever;
  app_->OnOpen();
  check_tasks(now);
}

void MasterSession::on_link_down(Millis now) {
  if (!online_) return;
  online_ = false;
  stats_->on_disconnect();
  reassembler_.Reset();
  response_deadline_ = kNever;
  keep_alive_check_ = kNever;
  link_status_deadline_ = kNever;
  if (auto task = std::move(running_)) {
    running_.reset();
    if (task->recurring) scheduler_.complete(*task, TaskCompletion::FAILURE_NO_COMMS, now);
    else fail_one_shot(task, TaskCompletion::FAILURE_NO_COMMS);
  }
  for (auto& queued : scheduler_.take_one_shots())
    fail_one_shot(std::static_pointer_cast<MasterTask>(queued), TaskCompletion::FAILURE_NO_COMMS);
  app_->OnClose();
}

Millis MasterSession::next_wakeup(Millis now) const {
  if (!online_) return kNever;
  Millis wake = std::min({response_deadline_, keep_alive_check_, link_status_deadline_});
  // While a task runs, queued one-shot tasks can still reach their start deadline.
  return std::min(wake, running_ ? scheduler_.next_start_deadline() : scheduler_.select(now).wake);
}

void MasterSession::on_timer(Millis now) {
  if (!online_) return;
  if (running_ && now >= response_deadline_) {
    logger_.log(flags::WARN, std::string("Timeout waiting for response to task: ") + running_->name);
    stats_->on_timeout();
    response_deadline_ = kNever;
    solicited_seq_ = (solicited_seq_ + 1) & app::kSeqMask;
    reassembler_.Reset();
    complete_task(running_, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, now);
    if (!online_) return;
  }
  check_keep_alive(now);
  check_tasks(now);
}

void MasterSession::check_keep_alive(Millis now) {
  if (now >= link_status_deadline_) {
    link_status_deadline_ = kNever;
    logger_.log(flags::WARN, "Keep-alive: no link status from the outstation");
    app_->OnKeepAliveFailure();
  }
  if (now < keep_alive_check_) return;
  const Millis period = config_.link.KeepAliveTimeout.GetMilliseconds();
  keep_alive_check_ = now + period;
  if (now - last_rx_ < period || link_status_deadline_ != kNever) return;
  send_link(link::LinkHeader::RequestLinkStatus(true, config_.link.RemoteAddr, config_.link.LocalAddr));
  link_status_deadline_ = now + config_.link.Timeout.GetMilliseconds();
  app_->OnKeepAliveInitiated();
}

void MasterSession::on_frame(const link::LinkHeader& header, std::span<const uint8_t> user_data, Millis now) {
  if (!online_) return;
  last_rx_ = now;
  const uint16_t remote = config_.link.RemoteAddr;
  const uint16_t local = config_.link.LocalAddr;
  switch (header.Function()) {
    case link::LinkFunction::PRI_UNCONFIRMED_USER_DATA:
      on_user_data(user_data, header.src, now);
      break;
    case link::LinkFunction::PRI_CONFIRMED_USER_DATA:
      // Confirmed data is acknowledged; its repetition after a lost ACK is not detected.
      send_link(link::LinkHeader::Ack(true, remote, local));
      on_user_data(user_data, header.src, now);
      break;
    case link::LinkFunction::PRI_RESET_LINK_STATES:
    case link::LinkFunction::PRI_TEST_LINK_STATES:
      send_link(link::LinkHeader::Ack(true, remote, local));
      break;
    case link::LinkFunction::PRI_REQUEST_LINK_STATUS:
      send_link(link::LinkHeader::LinkStatus(true, remote, local));
      break;
    case link::LinkFunction::SEC_LINK_STATUS:
      if (link_status_deadline_ != kNever) {
        link_status_deadline_ = kNever;
        app_->OnKeepAliveSuccess();
      }
      break;
    default:
      break;
  }
}

void MasterSession::on_user_data(std::span<const uint8_t> segment, uint16_t source, Millis now) {
  if (segment.empty()) return;
  if (logger_.enabled(flags::TRANSPORT_RX)) logger_.log(flags::TRANSPORT_RX, transport_header_text(segment[0], segment.size() - 1));
  if (auto apdu = reassembler_.Push(segment, source)) on_apdu(*apdu, now);
}

void MasterSession::on_apdu(std::span<const uint8_t> apdu, Millis now) {
  if (logger_.enabled(flags::APP_HEX_RX)) logger_.log(flags::APP_HEX_RX, to_hex(apdu));
  if (apdu.size() < 4) {
    logger_.log(flags::WARN, "Ignoring a fragment of " + std::to_string(apdu.size()) + " bytes");
    stats_->on_bad_response();
    return;
  }
  const auto parsed = app::ParseResponseHeader(apdu);
  if (!parsed) {
    stats_->on_bad_response();
    return;
  }
  const app::ResponseHeader& header = *parsed;
  if (logger_.enabled(flags::APP_HEADER_RX)) logger_.log(flags::APP_HEADER_RX, app_header_text(apdu, true));
  const auto objects = apdu.subspan(4);
  if (logger_.enabled(flags::APP_OBJECT_RX)) log_object_headers(logger_, flags::APP_OBJECT_RX, objects, app::HeaderRules::RESPONSE);
  bool accepted = false;
  if (header.function == app::FunctionCode::RESPONSE && !header.control.uns) {
    accepted = on_response(header, objects, now);
  } else if (header.function == app::FunctionCode::UNSOLICITED_RESPONSE && header.control.uns) {
    accepted = on_unsolicited(header, objects);
    if (accepted) stats_->on_unsolicited();
  } else {
    return;
  }
  if (!accepted) stats_->on_bad_response();
  else if (online_) stats_->on_valid_fragment(now, header.iin);
  if (online_) handle_iin(header.iin, now);
  if (online_) check_tasks(now);
}

bool MasterSession::on_response(const app::ResponseHeader& header, std::span<const uint8_t> objects, Millis now) {
  if (!running_ || response_deadline_ == kNever) {
    logger_.log(flags::WARN, "Not expecting a response, sequence: " + std::to_string(header.control.seq));
    return false;
  }
  if (header.control.seq != solicited_seq_) {
    logger_.log(flags::WARN, "Response with bad sequence: " + std::to_string(header.control.seq));
    return false;
  }
  solicited_seq_ = (solicited_seq_ + 1) & app::kSeqMask;
  response_deadline_ = kNever;
  auto task = running_;
  TaskContext ctx{*soe_, logger_};
  const bool first = first_fragment_;
  first_fragment_ = false;
  const FragmentResult result = task->on_fragment(header, objects, first, ctx);
  if (result.done) {
    complete_task(task, result.completion, now);
  } else {
    response_deadline_ = now + config_.master.responseTimeout.GetMilliseconds();
  }
  if (header.control.con && online_) send_confirm(false, header.control.seq);
  return !(result.done && result.completion == TaskCompletion::FAILURE_BAD_RESPONSE);
}

bool MasterSession::on_unsolicited(const app::ResponseHeader& header, std::span<const uint8_t> objects) {
  if (const auto error = app::parse_and_deliver(objects, *soe_)) {
    logger_.log(flags::WARN, "Rejected unsolicited response: " + error->to_string());
    return false;
  }
  if (header.control.con) send_confirm(true, header.control.seq);
  return true;
}

void MasterSession::handle_iin(const IINField& iin, Millis now) {
  const auto& m = config_.master;
  if ((iin.LSB & app::iin1::DEVICE_RESTART) && !m.ignoreRestartIIN) {
    scheduler_.demand(*clear_restart_, now, running_ == clear_restart_);
    if (integrity_) scheduler_.demand(*integrity_, now, running_ == integrity_);
    if (enable_unsol_) scheduler_.demand(*enable_unsol_, now, running_ == enable_unsol_);
  }
  if ((iin.MSB & app::iin2::EVENT_BUFFER_OVERFLOW) && m.integrityOnEventOverflowIIN && integrity_)
    scheduler_.demand(*integrity_, now, running_ == integrity_);
  if (event_scan_ && (iin.LSB & m.eventScanOnEventsAvailableClassMask.bitfield & ClassField::EVENT_CLASSES))
    scheduler_.demand(*event_scan_, now, running_ == event_scan_);
  app_->OnReceiveIIN(iin);
}

void MasterSession::check_tasks(Millis now) {
  if (!online_) return;
  for (auto& expired : scheduler_.expire(now))
    fail_one_shot(std::static_pointer_cast<MasterTask>(expired), TaskCompletion::FAILURE_START_TIMEOUT);
  if (running_ || !online_) return;
  auto selection = scheduler_.select(now);
  if (selection.ready) start_task(std::static_pointer_cast<MasterTask>(selection.ready), now);
}

void MasterSession::start_task(std::shared_ptr<MasterTask> task, Millis now) {
  scheduler_.begin(task);
  logger_.log(flags::INFO, std::string("Begining task: ") + task->name);
  if (task->config.pCallback) task->config.pCallback->OnStart();
  app_->OnTaskStart(task->type, task->config.taskId);
  if (!online_) return;
  const auto apdu = task->request(solicited_seq_);
  if (apdu.empty() || apdu.size() > config_.master.maxTxFragSize) {
    complete_task(task, TaskCompletion::FAILURE_MESSAGE_FORMAT_ERROR, now);
    check_tasks(now);
    return;
  }
  running_ = task;
  first_fragment_ = true;
  response_deadline_ = now + config_.master.responseTimeout.GetMilliseconds();
  send_apdu(apdu);
}

void MasterSession::complete_task(std::shared_ptr<MasterTask> task, TaskCompletion result, Millis now) {
  if (running_ == task) {
    running_.reset();
    response_deadline_ = kNever;
  }
  scheduler_.complete(*task, result, now);
  if (result == TaskCompletion::SUCCESS && task->reads_class0) stats_->on_integrity(now);
  notify_complete(*task, result);
}

void MasterSession::fail_one_shot(const std::shared_ptr<MasterTask>& task, TaskCompletion result) {
  notify_complete(*task, result);
}

void MasterSession::notify_complete(MasterTask& task, TaskCompletion result) {
  if (task.config.pCallback) task.config.pCallback->OnComplete(result);
  app_->OnTaskComplete(TaskInfo{task.type, result, task.config.taskId});
  task.on_complete(result);
}

void MasterSession::send_apdu(std::span<const uint8_t> apdu) {
  if (logger_.enabled(flags::APP_HEADER_TX)) logger_.log(flags::APP_HEADER_TX, app_header_text(apdu, false));
  if (logger_.enabled(flags::APP_OBJECT_TX) && apdu.size() > app::kRequestHeaderSize) {
    const auto rules = apdu[1] == static_cast<uint8_t>(app::FunctionCode::READ) ? app::HeaderRules::REQUEST_NO_OBJECTS
                                                                                 : app::HeaderRules::REQUEST_OBJECTS;
    log_object_headers(logger_, flags::APP_OBJECT_TX, apdu.subspan(app::kRequestHeaderSize), rules);
  }
  if (logger_.enabled(flags::APP_HEX_TX)) logger_.log(flags::APP_HEX_TX, to_hex(apdu));
  const auto header = link::LinkHeader::UnconfirmedUserData(true, config_.link.RemoteAddr, config_.link.LocalAddr);
  std::vector<uint8_t> frames;
  frames.reserve(link::FrameSize(apdu.size() + 1));
  segmenter_.Segment(apdu, [&](std::span<const uint8_t> segment) {
    if (logger_.enabled(flags::TRANSPORT_TX)) logger_.log(flags::TRANSPORT_TX, transport_header_text(segment[0], segment.size() - 1));
    if (logger_.enabled(flags::LINK_TX)) logger_.log(flags::LINK_TX, link_header_text(header, segment.size()));
    link::AppendFrame(header, segment, frames);
  });
  output_.send(std::move(frames));
}

void MasterSession::send_link(const link::LinkHeader& header) {
  if (logger_.enabled(flags::LINK_TX)) logger_.log(flags::LINK_TX, link_header_text(header, 0));
  output_.send(link::EncodeFrame(header, {}));
}

void MasterSession::send_confirm(bool unsolicited, uint8_t seq) { send_apdu(app::Confirm(seq, unsolicited)); }

}  // namespace dnp3
