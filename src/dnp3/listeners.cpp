// SPDX-License-Identifier: Apache-2.0
#include <string>

#include "console/console.h"
#include "dnp3/app_channel_listener.h"
#include "dnp3/master_application.h"

// Takes the notifications of the channel and of the master stack, logs most of them under the
// outstation's source and keeps what the accessors report. Channel state, change time and tallies
// are single atomic values, while each last error sits behind a lock. Link-ups and IINs are passed
// on to the device setup when there is one, and failed tasks and keep-alives end in record(),
// which holds the newest text only.
void AppChannelListener::OnStateChange(dnp3::ChannelState state) {
  const dnp3::ChannelState before = this->state.exchange(state, std::memory_order_relaxed);
  const auto now = std::chrono::steady_clock::now();
  // Stored as a bare tick count so that it fits an atomic; changed_at() rebuilds the time point
  // from it.
  changed.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  if (endpoints && state == dnp3::ChannelState::OPEN) endpoints->opened(endpoint_key, this, now);
  // Only leaving OPEN can be a conflict, hence the previous state from the exchange. If A opens, B
  // opens 1 s later and A drops 0.5 s after that, A counts one; B dropping instead would not,
  // being the last opener itself.
  if (endpoints && before == dnp3::ChannelState::OPEN && state != dnp3::ChannelState::OPEN &&
      endpoints->pushed_off(endpoint_key, this, now)) {
    conflicts_.fetch_add(1, std::memory_order_relaxed);
  }
  const console::Scope scope(log_source);
  console::debug(std::string("In AppChannelListener.OnStateChange: state=") + dnp3::ChannelStateToString(state),
                 console::Severity::INFO);
  // Comes last, so the callback already finds the new state, time and conflict count stored.
  if (on_change) on_change(state);
}

void AppChannelListener::OnChannelError(const dnp3::ChannelError& failure) {
  // The kind is used directly as the array index, so failures_ needs a slot for each kind the
  // stack can report.
  failures_[static_cast<size_t>(failure.kind)].fetch_add(1, std::memory_order_relaxed);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::lock_guard<std::mutex> guard(error_lock);
  error = LastChannelError{failure.kind, failure.detail,
                           std::chrono::duration_cast<std::chrono::milliseconds>(now).count()};
}

std::optional<LastChannelError> AppChannelListener::last_error() const {
  std::lock_guard<std::mutex> guard(error_lock);
  return error;
}

std::optional<std::chrono::steady_clock::time_point> AppChannelListener::changed_at() const {
  const auto at = changed.load(std::memory_order_relaxed);
  if (at == NEVER) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
}

bool MasterApplication::AssignClassDuringStartup() {
  const console::Scope scope(log_source);
  console::detail_debug("In MasterApplication.AssignClassDuringStartup");
  // Class assignments go out through the device setup at link-up instead.
  return false;
}

void MasterApplication::OnClose() {
  const console::Scope scope(log_source);
  console::detail_debug("In MasterApplication.OnClose");
}

void MasterApplication::OnOpen() {
  const console::Scope scope(log_source);
  console::detail_debug("In MasterApplication.OnOpen");
  if (setup) setup->on_open();
}

void MasterApplication::OnReceiveIIN(const dnp3::IINField& iin) {
  const console::Scope scope(log_source);
  console::detail_debug("In MasterApplication.OnReceiveIIN");
  if (setup) setup->on_iin(iin);
}

void MasterApplication::OnTaskComplete(const dnp3::TaskInfo& info) {
  const console::Scope scope(log_source);
  console::detail_debug("In MasterApplication.OnTaskComplete");
  // A later success does not clear the text, so last_error() may describe a failure since
  // overcome.
  if (info.result != dnp3::TaskCompletion::SUCCESS) {
    record(std::string(dnp3::MasterTaskTypeToString(info.type)) + ": " + dnp3::TaskCompletionToString(info.result));
  }
}

void MasterApplication::OnTaskStart(dnp3::MasterTaskType, dnp3::TaskId) {
  const console::Scope scope(log_source);
  console::detail_debug("In MasterApplication.OnTaskStart");
}

void MasterApplication::OnKeepAliveFailure() { record("keep-alive: no answer"); }

std::optional<std::string> MasterApplication::last_error() const {
  std::lock_guard<std::mutex> guard(lock);
  return failure;
}

void MasterApplication::record(std::string text) {
  std::lock_guard<std::mutex> guard(lock);
  failure = std::move(text);
}
