// SPDX-License-Identifier: Apache-2.0
#include "master/master_session.h"

#include <algorithm>

#include "app/requests.h"
#include "app/response_parser.h"
#include "master/app_log.h"
#include "master/device_tasks.h"
#include "master/master_tasks.h"

namespace dnp3 {

namespace {

// A fragment the task rejected was not stored: the outstation keeps its events for a later read.
bool rejected_fragment(const FragmentResult& result) {
  return result.done && result.completion == TaskCompletion::FAILURE_BAD_RESPONSE;
}

bool carries_secret(std::span<const uint8_t> apdu) {
  return apdu.size() > 1 && apdu[1] == static_cast<uint8_t>(app::FunctionCode::AUTHENTICATE_FILE);
}

// A fragment that keeps arriving segment by segment keeps its response alive (slow serial links:
// 2048 bytes at 9600 bit/s take about 2.5 s), but only up to this many response timeouts from its
// first segment.
constexpr Millis FRAGMENT_TIMEOUTS = 10;
// A response still unfinished at this many fragments (2 MiB at the largest fragment size) is
// abandoned: an outstation that never sends FIN would otherwise hold the master forever.
constexpr uint32_t MAX_RESPONSE_FRAGMENTS = 1024;

// FNV-1a: tells a repeated unsolicited fragment from a new one without keeping a copy of it.
uint64_t fragment_hash(std::span<const uint8_t> bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ULL;
  return h;
}

}  // namespace

MasterSession::MasterSession(Logger logger, std::shared_ptr<ISOEHandler> soe, std::shared_ptr<IMasterApplication> app,
                             const MasterStackConfig& config, ISessionIO& io)
    : logger_(std::move(logger)),
      soe_(soe ? std::move(soe) : std::make_shared<ISOEHandler>()),
      app_(app ? std::move(app) : std::make_shared<IMasterApplication>()),
      config_(config),
      io_(io),
      holds_confirms_(soe_->HoldsConfirms()),
      response_timeout_(to_millis(config.master.responseTimeout)),
      link_(logger_, config_.link, config_.master.maxRxFragSize, *this, io),
      scheduler_(to_millis(config.master.taskRetryPeriod), to_millis(config.master.maxTaskRetryPeriod),
                 to_millis(config.master.taskStartTimeout)) {
  const auto& m = config_.master;
  const ClassField events(m.unsolClassMask.bitfield & ClassField::EVENT_CLASSES);
  auto startup = [this](std::shared_ptr<MasterTask> task, bool due_at_start, OnFailure on_failure) {
    return add_startup(std::move(task), due_at_start, on_failure, 0);
  };
  const uint8_t restart = m.ignoreRestartIIN ? 0 : app::iin1::DEVICE_RESTART;
  clear_restart_ = startup(make_clear_restart_task(), false, OnFailure::WAIT_DEMAND);
  reactions_.push_back({clear_restart_, restart, 0});
  if (m.disableUnsolOnStartup)
    disable_unsol_ =
        startup(make_unsolicited_task(false, ClassField::AllEventClasses()), true, OnFailure::RETRY_TIMEOUT);
  if (m.startupIntegrityClassMask.bitfield != 0) {
    integrity_ = startup(make_integrity_task(m.startupIntegrityClassMask), true, OnFailure::RETRY);
    reactions_.push_back(
        {integrity_, restart, m.integrityOnEventOverflowIIN ? app::iin2::EVENT_BUFFER_OVERFLOW : uint8_t{0}});
  }
  if (events.bitfield != 0) {
    enable_unsol_ = startup(make_unsolicited_task(true, events), true, OnFailure::RETRY_TIMEOUT);
    reactions_.push_back({enable_unsol_, restart, 0});
  }
  set_time_sync(m.timeSyncMode, 0);
  const uint8_t available = m.eventScanOnEventsAvailableClassMask.bitfield & ClassField::EVENT_CLASSES;
  if (available != 0) {
    event_scan_ = startup(make_event_scan_task(m.eventScanOnEventsAvailableClassMask), false, OnFailure::WAIT_DEMAND);
    // Class n's events-available bit is IIN1 bit n, as the class field's bit n is class n.
    reactions_.push_back({event_scan_, available, 0});
  }
  std::erase_if(reactions_, [](const Reaction& r) { return r.iin1 == 0 && r.iin2 == 0; });
}

std::shared_ptr<MasterTask> MasterSession::add_startup(std::shared_ptr<MasterTask> task, bool due_at_start,
                                                       OnFailure on_failure, Millis now) {
  // Start-up tasks are due at once (they run at the first link-up) and idle after a success until
  // an indication asks for them again.
  task->recurring = true;
  task->blocks = true;
  task->on_failure = on_failure;
  task->due = due_at_start ? now : NEVER;
  scheduler_.add(task, now);
  return task;
}

void MasterSession::drop_startup(std::shared_ptr<MasterTask>& task) {
  if (!task) return;
  std::erase_if(reactions_, [&](const Reaction& r) { return r.task == task; });
  scheduler_.remove(task.get());
  task.reset();
}

void MasterSession::set_time_sync(TimeSyncMode mode, Millis now) {
  config_.master.timeSyncMode = mode;
  drop_startup(time_sync_);
  if (mode == TimeSyncMode::None) return;
  time_sync_ = add_startup(make_time_sync_task(mode, true, stats_, {}), false, OnFailure::WAIT_DEMAND, now);
  time_sync_->priority = priority::TIME_SYNC;
  reactions_.push_back({time_sync_, app::iin1::NEED_TIME, 0});
}

void MasterSession::reconfigure(const MasterChanges& changes, Millis now) {
  if (changes.responseTimeout) {
    // The request under way keeps the deadline it was given.
    config_.master.responseTimeout = *changes.responseTimeout;
    response_timeout_ = to_millis(*changes.responseTimeout);
  }
  if (changes.keepAliveTimeout) {
    config_.link.KeepAliveTimeout = *changes.keepAliveTimeout;
    link_.set_keep_alive_period(to_millis(*changes.keepAliveTimeout));
  }
  if (changes.timeSyncMode && *changes.timeSyncMode != config_.master.timeSyncMode) {
    set_time_sync(*changes.timeSyncMode, now);
  }
  if (changes.unsolClassMask) {
    const ClassField events(changes.unsolClassMask->bitfield & ClassField::EVENT_CLASSES);
    config_.master.unsolClassMask = events;
    drop_startup(enable_unsol_);
    if (events.bitfield != 0) {
      // Enabled now when online, and again after every restart as at start-up.
      enable_unsol_ = add_startup(make_unsolicited_task(true, events), true, OnFailure::RETRY_TIMEOUT, now);
      reactions_.push_back(
          {enable_unsol_, config_.master.ignoreRestartIIN ? uint8_t{0} : app::iin1::DEVICE_RESTART, 0});
    } else if (online_) {
      submit(make_unsolicited_task(false, ClassField::AllEventClasses()), now);
    }
  }
  check_tasks(now);
  rearm(now);
}

void MasterSession::rearm(Millis now) { io_.arm_timer(next_wakeup(now)); }

void MasterSession::add_recurring(std::shared_ptr<MasterTask> task, Millis now, Millis first_run_delay) {
  task->recurring = true;
  if (task->period == NEVER) task->due = NEVER;
  else if (first_run_delay > 0) task->due = after(now, first_run_delay);
  scheduler_.add(std::move(task), now);
  check_tasks(now);
  rearm(now);
}

void MasterSession::remove_recurring(const MasterTask* task) { scheduler_.remove(task); }

void MasterSession::submit(std::shared_ptr<MasterTask> task, Millis now) {
  task->recurring = false;
  if (!online_) {
    fail_one_shot(task, TaskCompletion::FAILURE_NO_COMMS);
    return;
  }
  scheduler_.add(std::move(task), now);
  check_tasks(now);
  rearm(now);
}

void MasterSession::demand(MasterTask& task, Millis now) {
  scheduler_.demand(task, now, running_.get() == &task);
  check_tasks(now);
  rearm(now);
}

void MasterSession::on_link_up(Millis now) {
  if (online_) return;
  online_ = true;
  holding_turn_ = waiting_turn_ = false;
  stats_->on_connect();
  scheduler_.on_link_up(now);
  solicited_seq_ = 0;
  last_unsolicited_.reset();
  link_.on_link_up(now);
  app_->OnOpen();
  check_tasks(now);
  rearm(now);
}

void MasterSession::on_link_down(Millis now) {
  if (!online_) return;
  online_ = false;
  stats_->on_disconnect();
  link_.on_link_down();
  response_deadline_ = NEVER;
  if (auto task = std::move(running_)) {
    running_.reset();
    if (task->recurring) scheduler_.complete(*task, TaskCompletion::FAILURE_NO_COMMS, now);
    else fail_one_shot(task, TaskCompletion::FAILURE_NO_COMMS);
  }
  for (auto& queued : scheduler_.take_one_shots()) fail_one_shot(queued, TaskCompletion::FAILURE_NO_COMMS);
  file_waits_.drop_all();
  // Never confirmed on a later connection: the outstation sends those events again.
  step_waits_ = false;
  auto given_up = held_.take_all();
  if (holds_confirms_) soe_->OnConfirmsLost();
  app_->OnClose();
  settle_turn();
  io_.arm_timer(NEVER);
  for (auto& confirm : given_up)
    if (confirm.done) confirm.done(false);
}

Millis MasterSession::next_wakeup(Millis now) const {
  if (!online_) return NEVER;
  const Millis wake =
      std::min({response_deadline_, link_.next_wakeup(waiting_turn_ || running_), file_waits_.next_deadline()});
  // While a request is out, the outstation restarts or the line is another's, queued one-shot
  // tasks can still reach their start deadline.
  if (running_ || link_.awaiting_status() || waiting_turn_ || quiet_until_ != NEVER || confirms_held())
    return std::min({wake, quiet_until_, scheduler_.next_start_deadline()});
  return std::min(wake, scheduler_.select(now).wake);
}

void MasterSession::on_timer(Millis now) {
  if (!online_) return;
  if (running_ && now >= response_deadline_) {
    logger_.log(flags::WARN, std::string("Timeout waiting for response to task: ") + running_->name);
    stats_->on_timeout();
    const auto task = running_;
    abandon_response(nullptr, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, now);
    if (!online_) return;
    // A task an IIN bit asks for, unanswered: the bit's next demand waits the retry backoff.
    if (std::any_of(reactions_.begin(), reactions_.end(), [&](const Reaction& r) { return r.task == task; }))
      scheduler_.indication_persists(*task, now);
  }
  file_waits_.expire(now);
  if (!link_.on_timer(now) || !online_) return;
  check_tasks(now);
  rearm(now);
}

void MasterSession::abandon_response(const char* why, TaskCompletion result, Millis now) {
  if (why) logger_.log(flags::WARN, std::string(why) + running_->name);
  // A late answer to the abandoned request then carries a sequence number no longer expected.
  solicited_seq_ = (solicited_seq_ + 1) & app::SEQ_MASK;
  link_.drop_partial_fragment();
  complete_task(running_, result, now);
}

bool MasterSession::on_keep_alive_failed() {
  stats_->on_silent();
  app_->OnKeepAliveFailure();
  if (!online_) return false;
  io_.fail_connection("no link status in answer to a keep-alive");
  return online_;
}

bool MasterSession::take_line(Millis now) {
  (void)now;
  // A running task's answer shows the link alive or not: the status request waits for its end.
  return !running_ && acquire_turn(priority::LINK_STATUS);
}

bool MasterSession::acquire_turn(int priority) {
  if (holding_turn_) return true;
  waiting_turn_ = !io_.acquire_turn(priority);
  holding_turn_ = !waiting_turn_;
  return holding_turn_;
}

void MasterSession::settle_turn() {
  // Offline, a place in the line is given up as well.
  const bool give_up = !online_ && waiting_turn_;
  if (!give_up && (!holding_turn_ || running_ || link_.awaiting_status())) return;
  holding_turn_ = waiting_turn_ = false;
  io_.release_turn();
}

void MasterSession::on_turn(Millis now) {
  if (!waiting_turn_) return;
  waiting_turn_ = false;
  holding_turn_ = true;
  if (held_.send_ready()) send_released(now);
  on_timer(now);
  settle_turn();
  if (online_) rearm(now);
}

void MasterSession::on_frame(const link::LinkHeader& header, std::span<const uint8_t> user_data, Millis now) {
  if (!online_) return;
  link_.on_frame(header, user_data, now);
  if (!online_) return;
  settle_turn();
  rearm(now);
}

void MasterSession::on_fragment_progress(bool first_segment, Millis now) {
  if (!running_) return;
  if (first_segment) {
    const Millis bound = response_timeout_ >= NEVER / FRAGMENT_TIMEOUTS ? NEVER : response_timeout_ * FRAGMENT_TIMEOUTS;
    fragment_deadline_limit_ = after(now, bound);
  }
  response_deadline_ = std::max(response_deadline_, std::min(after(now, response_timeout_), fragment_deadline_limit_));
}

void MasterSession::on_fragment(std::span<const uint8_t> apdu, Millis now) {
  if (logger_.enabled(flags::APP_HEX_RX)) logger_.log(flags::APP_HEX_RX, to_hex(apdu));
  if (apdu.size() < 4) {
    logger_.log(flags::WARN, "Ignoring a fragment of " + std::to_string(apdu.size()) + " bytes");
    stats_->on_bad_response();
    return;
  }
  const auto parsed = app::parse_response_header(apdu);
  if (!parsed) {
    stats_->on_bad_response();
    return;
  }
  const app::ResponseHeader& header = *parsed;
  if (logger_.enabled(flags::APP_HEADER_RX)) logger_.log(flags::APP_HEADER_RX, app_header_text(apdu, true));
  const auto objects = apdu.subspan(4);
  if (logger_.enabled(flags::APP_OBJECT_RX))
    log_object_headers(logger_, flags::APP_OBJECT_RX, objects, app::HeaderRules::RESPONSE);
  const bool solicited = header.function == app::FunctionCode::RESPONSE && !header.control.uns;
  const bool unsolicited = header.function == app::FunctionCode::UNSOLICITED_RESPONSE && header.control.uns;
  if (!solicited && !unsolicited) return;
  uint64_t hash = 0;
  if (unsolicited) {
    // An outstation that missed our confirm sends the same fragment again: confirmed again,
    // delivered once. While its confirm is held, the one confirm sent on its release answers both.
    hash = fragment_hash(apdu);
    if (last_unsolicited_ && last_unsolicited_->seq == header.control.seq && last_unsolicited_->hash == hash) {
      const bool held = held_.holds_unsolicited(header.control.seq);
      logger_.log(flags::INFO, std::string("Repeated unsolicited response") + (held ? ", its confirm held" : "") +
                                   ", sequence: " + std::to_string(header.control.seq));
      if (header.control.con && !held) send_confirm(true, header.control.seq);
      stats_->on_valid_fragment(now, header.iin);
      return;
    }
  }
  if (holds_confirms_ && held_.full()) {
    logger_.log(flags::WARN, "Not accepting a fragment while " + std::to_string(MAX_HELD_CONFIRMS) +
                                 " confirms are held, sequence: " + std::to_string(header.control.seq));
    stats_->on_bad_response();
    return;
  }
  bool accepted = false;
  const MasterTask* answered = nullptr;
  if (solicited) {
    accepted = on_response(header, objects, now, answered);
  } else {
    accepted = on_unsolicited(header, objects, now);
    if (accepted) {
      stats_->on_unsolicited();
      last_unsolicited_ = UnsolicitedSeen{header.control.seq, hash};
    }
  }
  if (!accepted) stats_->on_bad_response();
  else if (online_) stats_->on_valid_fragment(now, header.iin);
  if (online_) handle_iin(header.iin, now, answered);
  if (online_) check_tasks(now);
}

bool MasterSession::on_response(const app::ResponseHeader& header, std::span<const uint8_t> objects, Millis now,
                                const MasterTask*& answered) {
  if (!running_) {
    logger_.log(flags::WARN, "Not expecting a response, sequence: " + std::to_string(header.control.seq));
    return false;
  }
  if (header.control.seq != solicited_seq_) {
    logger_.log(flags::WARN, "Response with bad sequence: " + std::to_string(header.control.seq));
    return false;
  }
  solicited_seq_ = (solicited_seq_ + 1) & app::SEQ_MASK;
  auto task = running_;
  answered = task.get();
  if (++response_fragments_ >= MAX_RESPONSE_FRAGMENTS && !header.control.fin) {
    // Skips the sequence number its next fragment would carry as well.
    abandon_response("Abandoned a response that does not end, to task: ", TaskCompletion::FAILURE_BAD_RESPONSE, now);
    return false;
  }
  response_deadline_ = NEVER;
  auto events = event_capture(header);
  TaskContext ctx{*soe_, logger_, &skipped_log_, now, &events, &file_waits_};
  const FragmentResult result = task->on_fragment(header, objects, response_fragments_ == 1, ctx);
  if (!rejected_fragment(result)) file_waits_.offer(objects);
  const bool rejected = rejected_fragment(result);
  const bool held = !rejected && deliver_events(header, now);
  event_records_.clear();
  const bool next_step = result.done && result.again && !rejected;
  if (next_step) {
    // A step of the task, not its end: the IIN it shows is judged by the task's last answer.
    answered = nullptr;
  } else if (result.done) {
    if (result.completion == TaskCompletion::SUCCESS && result.quiet_for > 0) {
      quiet_until_ = after(now, result.quiet_for);
      logger_.log(flags::INFO, "The outstation restarts: silent for " + std::to_string(result.quiet_for) + " ms");
    }
    complete_task(task, result.completion, now);
  } else if (held) {
    // The outstation sends the next fragment after our confirm: the wait starts when it goes out.
    held_.newest().resumes_response = true;
  } else {
    response_deadline_ = after(now, response_timeout_);
  }
  if (header.control.con && !rejected && online_ && !held) send_confirm(false, header.control.seq);
  // The next request of the same task, before anything else can start, once no confirm is held.
  if (next_step && online_ && running_ == task) {
    if (confirms_held()) step_waits_ = true;
    else send_request(now);
  }
  return !rejected;
}

bool MasterSession::on_unsolicited(const app::ResponseHeader& header, std::span<const uint8_t> objects, Millis now) {
  auto events = event_capture(header);
  if (const auto error = app::parse_and_deliver(objects, *soe_, &skipped_log_, &events)) {
    logger_.log(flags::WARN, "Rejected unsolicited response: " + error->to_string());
    return false;
  }
  file_waits_.offer(objects);
  const bool held = deliver_events(header, now);
  if (header.control.con && !held) send_confirm(true, header.control.seq);
  return true;
}

app::EventCapture MasterSession::event_capture(const app::ResponseHeader& header) {
  event_records_.clear();
  return app::EventCapture{event_records_, header.control.uns, (header.iin.LSB & app::iin1::NEED_TIME) != 0};
}

bool MasterSession::deliver_events(const app::ResponseHeader& header, Millis now) {
  const bool overflow = (header.iin.MSB & app::iin2::EVENT_BUFFER_OVERFLOW) != 0;
  const bool rose = overflow && !event_overflow_;
  event_overflow_ = overflow;
  bool held = false;
  if (!event_records_.empty() || rose) {
    const EventBatch batch{event_records_, header.control.uns, rose};
    std::shared_ptr<IConfirmHold> hold;
    if (holds_confirms_) {
      const uint64_t id = held_.hold(header.control.uns, header.control.seq, header.control.con, now);
      hold = io_.hold_confirm(id);
      if (!hold) held_.forget_newest();  // a channel that cannot hold: confirmed at once
    }
    held = hold != nullptr;
    if (held) soe_->OnEvents(batch, std::move(hold));
    else soe_->OnEvents(batch);
  }
  event_records_.clear();
  return held;
}

void MasterSession::on_confirm_released(uint64_t id, std::function<void(bool sent)> done, Millis now) {
  if (!held_.release(id, done)) {
    if (done) done(false);
    return;
  }
  send_released(now);
}

void MasterSession::on_confirm_given_up(uint64_t id, Millis now) {
  const HeldConfirms::Confirm* confirm = held_.give_up(id);
  if (!confirm) return;
  // At once, even behind confirms still held: the outstation's repetition is delivered as new.
  if (confirm->unsolicited && last_unsolicited_ && last_unsolicited_->seq == confirm->seq) last_unsolicited_.reset();
  send_released(now);
}

void MasterSession::send_released(Millis now) {
  // Sent a while after its fragment: on a line shared with other outstations it waits for the
  // line's turn (on_turn comes back here), so that it does not meet another's exchange.
  if (held_.send_ready() && !acquire_turn(priority::CONFIRM)) return;
  std::vector<std::function<void(bool)>> sent;
  for (auto& confirm : held_.take_ready()) {
    if (confirm.state == HeldConfirms::State::RELEASED) {
      if (confirm.wanted) send_confirm(confirm.unsolicited, confirm.seq);
      stats_->on_confirm_held(now - confirm.since);
      if (confirm.done) sent.push_back(std::move(confirm.done));
    }
    // Given up as well: a response that never goes on then times out.
    if (confirm.resumes_response && running_ && response_deadline_ == NEVER)
      response_deadline_ = after(now, response_timeout_);
  }
  if (!confirms_held() && std::exchange(step_waits_, false) && running_) send_request(now);
  check_tasks(now);
  if (online_) rearm(now);
  for (auto& done : sent) done(true);
}

void MasterSession::handle_iin(const IINField& iin, Millis now, const MasterTask* answered) {
  for (const auto& reaction : reactions_) {
    MasterTask& task = *reaction.task;
    if (!reaction.raised_by(iin)) {
      scheduler_.indication_cleared(task);
    } else if (&task == answered) {
      // The task's own answer still shows the bit: not started again by it, and paced from here.
      scheduler_.indication_persists(task, now);
    } else {
      scheduler_.demand_by_indication(task, now, running_.get() == &task);
    }
  }
  app_->OnReceiveIIN(iin);
}

void MasterSession::check_tasks(Millis now) {
  if (!online_) return;
  if (quiet_until_ != NEVER && now >= quiet_until_) end_quiet(now);
  if (!online_) return;
  // A task may end as it starts (withdrawn, unencodable, unanswered): the next one then starts.
  while (!running_ && !link_.awaiting_status() && quiet_until_ == NEVER && !confirms_held()) {
    auto selection = scheduler_.select(now);
    if (!selection.ready || !acquire_turn(selection.ready->priority)) break;
    start_task(std::move(selection.ready), now);
    if (!online_) return;
  }
  // After a start, so that a zero start timeout still lets an idle master start the task.
  for (auto& expired : scheduler_.expire(now)) fail_one_shot(expired, TaskCompletion::FAILURE_START_TIMEOUT);
  settle_turn();
}

void MasterSession::start_task(std::shared_ptr<MasterTask> task, Millis now) {
  scheduler_.begin(task);
  if (!task->release()) {
    logger_.log(flags::INFO, std::string("Withdrawn before it was sent: ") + task->name);
    return;
  }
  logger_.log(flags::INFO, std::string("Begining task: ") + task->name);
  if (task->config.pCallback) task->config.pCallback->OnStart();
  app_->OnTaskStart(task->type, task->config.taskId);
  if (!online_) return;
  running_ = std::move(task);
  send_request(now);
}

bool MasterSession::send_request(Millis now) {
  running_->on_sending(now, io_.utc_now());
  const auto apdu = running_->request(solicited_seq_);
  if (apdu.empty() || apdu.size() > config_.master.maxTxFragSize) {
    complete_task(running_, TaskCompletion::FAILURE_MESSAGE_FORMAT_ERROR, now);
    return false;
  }
  response_fragments_ = 0;
  response_deadline_ = after(now, response_timeout_);
  send_apdu(apdu);
  if (running_->expects_response()) return true;
  // Nothing answers it, yet it used its sequence number.
  solicited_seq_ = (solicited_seq_ + 1) & app::SEQ_MASK;
  complete_task(running_, TaskCompletion::SUCCESS, now);
  return false;
}

void MasterSession::end_quiet(Millis now) {
  quiet_until_ = NEVER;
  const IINField restarted{app::iin1::DEVICE_RESTART, 0};
  for (const auto& reaction : reactions_)
    if (reaction.raised_by(restarted)) scheduler_.demand_by_indication(*reaction.task, now, false);
}

// `task` is a copy on purpose: callers pass running_, which this resets.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void MasterSession::complete_task(std::shared_ptr<MasterTask> task, TaskCompletion result, Millis now) {
  if (running_ == task) {
    running_.reset();
    response_deadline_ = NEVER;
    // Each exchange ends the turn: others waiting for the line go before this master's next task.
    settle_turn();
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
  if (logger_.enabled(flags::APP_OBJECT_TX) && apdu.size() > app::REQUEST_HEADER_SIZE) {
    const auto rules = apdu[1] == static_cast<uint8_t>(app::FunctionCode::READ) ? app::HeaderRules::REQUEST_NO_OBJECTS
                                                                                : app::HeaderRules::REQUEST_OBJECTS;
    log_object_headers(logger_, flags::APP_OBJECT_TX, apdu.subspan(app::REQUEST_HEADER_SIZE), rules);
  }
  // An AUTHENTICATE_FILE request carries a password.
  if (logger_.enabled(flags::APP_HEX_TX) && !carries_secret(apdu)) logger_.log(flags::APP_HEX_TX, to_hex(apdu));
  link_.send_fragment(apdu);
}

void MasterSession::send_confirm(bool unsolicited, uint8_t seq) { send_apdu(app::confirm(seq, unsolicited)); }

}  // namespace dnp3
