// SPDX-License-Identifier: Apache-2.0
#include "channel/master_stack.h"

#include "channel/handles.h"

namespace dnp3 {

namespace {
// The timer waits at most this long at a time: far wake-ups (a day, or "never" less a little) then
// cannot overflow the clock's nanoseconds; waking early only re-arms.
constexpr Millis LONGEST_WAIT = 24LL * 3600 * 1000;
}  // namespace

// The session gets this object as its ISessionIO while enabled_ and detached_, declared after it,
// are not yet initialised and weak_from_this() is still empty, so nothing may call back during
// construction. timer_ needs runtime_ set first, which the member order gives.
MasterStack::MasterStack(const std::shared_ptr<ILinkTransmitter>& channel, std::shared_ptr<Runtime> runtime,
                         Logger logger, std::shared_ptr<ISOEHandler> soe, std::shared_ptr<IMasterApplication> app,
                         const MasterStackConfig& config)
    : channel_(channel),
      runtime_(std::move(runtime)),
      timer_(runtime_->io),
      session_(std::move(logger), std::move(soe), std::move(app), config, *this) {}

// Milliseconds on the steady clock, the same scale arm_timer() turns back into a time point, so
// changes to the wall clock move no deadline.
Millis MasterStack::now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void MasterStack::on_link_up() {
  if (detached_ || !enabled_) return;
  session_.on_link_up(now());
}

// Has no enabled_ check because disable() clears the flag before calling this; a check would leave
// the session believing the link is up.
void MasterStack::on_link_down() { session_.on_link_down(now()); }

void MasterStack::on_frame(const link::LinkHeader& header, std::span<const uint8_t> user_data) {
  if (!enabled()) return;
  session_.on_frame(header, user_data, now());
}

void MasterStack::detach() {
  if (detached_) return;
  // Goes before detached_ is set, while the session can still act through this object; a timer it
  // arms meanwhile is cancelled below.
  session_.on_link_down(now());
  detached_ = true;
  timer_.cancel();
  armed_at_ = NEVER;
}

void MasterStack::enable() {
  if (detached_ || enabled_) return;
  enabled_ = true;
  auto channel = channel_.lock();
  if (!channel) return;
  channel->on_enabled_changed();
  // A link-up that came while the stack was disabled was ignored, so on a channel already open it
  // is given again here.
  if (channel->is_open()) on_link_up();
}

void MasterStack::disable() {
  if (detached_ || !enabled_) return;
  enabled_ = false;
  on_link_down();
  if (auto channel = channel_.lock()) channel->on_enabled_changed();
}

void MasterStack::shutdown() {
  if (detached_) return;
  disable();
  // Keeps the object alive to the end, should remove_stack() let go of another reference; detach()
  // still uses the members.
  auto self = shared_from_this();
  if (auto channel = channel_.lock()) channel->remove_stack(this);
  detach();
}

void MasterStack::add_scan(std::shared_ptr<MasterTask> task, Millis first_run_delay) {
  if (detached_) return;
  session_.add_recurring(std::move(task), now(), first_run_delay);
}

void MasterStack::reconfigure(const MasterChanges& changes) {
  if (detached_) return;
  session_.reconfigure(changes, now());
}

// Unlike demand(), passes the task on even after detach; arm_timer() then ignores wake-ups the
// session asks for.
void MasterStack::submit(std::shared_ptr<MasterTask> task) { session_.submit(std::move(task), now()); }

void MasterStack::demand(MasterTask& task) {
  if (detached_) return;
  session_.demand(task, now());
}

void MasterStack::release_confirm(uint64_t id, std::function<void(bool sent)> done) {
  // A stack shut down dropped its connection, and with it every confirm held.
  session_.on_confirm_released(id, std::move(done), now());
}

void MasterStack::give_up_confirm(uint64_t id) { session_.on_confirm_given_up(id, now()); }

std::shared_ptr<IConfirmHold> MasterStack::hold_confirm(uint64_t id) {
  return make_confirm_hold(runtime_, weak_from_this(), id);
}

void MasterStack::send(std::vector<uint8_t> frames) {
  if (auto channel = channel_.lock()) channel->transmit(std::move(frames));
}

void MasterStack::fail_connection(std::string reason) {
  if (auto channel = channel_.lock()) channel->fail_connection(std::move(reason));
}

// False also when the channel no longer exists.
bool MasterStack::acquire_turn(int priority) {
  auto channel = channel_.lock();
  return channel && channel->acquire_turn(*this, priority);
}

void MasterStack::release_turn() {
  if (auto channel = channel_.lock()) channel->release_turn(*this);
}

void MasterStack::on_turn() {
  if (!detached_) session_.on_turn(now());
}

void MasterStack::arm_timer(Millis wake) {
  if (detached_ || wake == armed_at_) return;
  armed_at_ = wake;
  if (wake == NEVER) {
    timer_.cancel();
    return;
  }
  // With now() at 1,000,000 and a wake of 200,000,000, the timer is set for 87,400,000; on_timer()
  // then finds the wake still ahead and arms again.
  const Millis at = std::min(wake, after(now(), LONGEST_WAIT));
  timer_.expires_at(std::chrono::steady_clock::time_point(std::chrono::milliseconds(at)));
  timer_.async_wait([weak = weak_from_this(), wake](const asio::error_code& ec) {
    auto self = weak.lock();
    // Setting a new expiry aborts the old wait, but a completion already queued arrives without an
    // error; comparing its own wake with armed_at_ drops it.
    if (ec || !self || self->armed_at_ != wake) return;
    self->on_timer();
  });
}

void MasterStack::on_timer() {
  const Millis wake = armed_at_;
  // Cleared before anything re-arms: arm_timer() returns at once for a time equal to armed_at_, so
  // the early-wake path would otherwise never wait again.
  armed_at_ = NEVER;
  if (detached_) return;
  // Woken early by the longest wait: ask again.
  if (now() < wake) return arm_timer(wake);
  // A slow line still carrying a frame: nothing times out before it has been sent or received.
  if (auto channel = channel_.lock(); channel && channel->line_busy_until() > now())
    return arm_timer(channel->line_busy_until());
  session_.on_timer(now());
}

}  // namespace dnp3
