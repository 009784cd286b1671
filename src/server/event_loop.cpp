// SPDX-License-Identifier: Apache-2.0
#include "server/event_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/console.h"
#include "server/stop_signals.h"

// The wake-up descriptor exists from the start: post() may come from another thread at any time.
EventLoop::EventLoop() {
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    console::line(std::string("cannot make the loop's wake-up descriptor: ") + std::strerror(errno));
    return;
  }
  watch(wake_fd_, [this](short) { take_wake(); });
}

// Runs one thread's descriptors and timers around a single ppoll() call. Each watched descriptor
// has a record and a poll entry at the same index, and slots_ maps the descriptor number to that
// index, so the three have to change together. A pass of run() waits until an event or the
// earliest timer, hands the events to their handlers through dispatch(), then fires the timers
// that are due. An eventfd, watched like other descriptors, lets wake() end the wait. The loop
// closes that eventfd itself; the other watched descriptors stay their owners' to close.
EventLoop::~EventLoop() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void EventLoop::set_wake_handler(std::function<void()> on_wake) { on_wake_ = std::move(on_wake); }

void EventLoop::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(posted_lock_);
    posted_.push_back(std::move(work));
  }
  wake();
}

void EventLoop::wake() {
  // Without a descriptor, because no handler was set or eventfd() failed, a wake-up does nothing.
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter (never in practice) still leaves the descriptor readable: nothing is lost.
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void EventLoop::take_wake() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
  {
    std::lock_guard<std::mutex> guard(posted_lock_);
    running_posted_.swap(posted_);
  }
  // Work posted meanwhile (also by this work) waits for the next wake-up, which it has made.
  for (auto& work : running_posted_) work();
  running_posted_.clear();
  if (on_wake_) on_wake_();
}

void EventLoop::watch(int fd, IoHandler handler) {
  if (fd < 0) return;
  if (static_cast<size_t>(fd) >= slots_.size()) slots_.resize(static_cast<size_t>(fd) + 1, -1);
  // Watching a number again replaces its old record, and the new serial keeps events collected for
  // the old one from reaching the new handler.
  if (slots_[fd] >= 0) unwatch(fd);
  slots_[fd] = static_cast<int>(records_.size());
  records_.push_back(Record{fd, POLLIN | POLLPRI, false, next_serial_++, std::move(handler)});
  // An empty entry keeps fds_ as long as records_; sync_poll_entry() then fills it from the
  // record.
  fds_.push_back(pollfd{});
  sync_poll_entry(records_.size() - 1);
}

void EventLoop::unwatch(int fd) {
  if (!watched(fd)) return;
  const auto slot = static_cast<size_t>(slots_[fd]);
  const size_t last = records_.size() - 1;
  // The last record fills the gap, so nothing else moves. With descriptors 5, 7, 9 in slots 0, 1,
  // 2, unwatching 5 puts 9 into slot 0, and slots_[9] becomes 0. The order of the entries is
  // therefore not the order of watching.
  if (slot != last) {
    records_[slot] = std::move(records_[last]);
    fds_[slot] = fds_[last];
    slots_[records_[slot].fd] = static_cast<int>(slot);
  }
  records_.pop_back();
  fds_.pop_back();
  slots_[fd] = -1;
}

void EventLoop::want_write(int fd, bool wanted) {
  if (!watched(fd)) return;
  const auto slot = static_cast<size_t>(slots_[fd]);
  Record& r = records_[slot];
  const short interest = static_cast<short>(wanted ? (r.interest | POLLOUT) : (r.interest & ~POLLOUT));
  // Callers may repeat the same wish after each send; an unchanged one costs no update.
  if (interest == r.interest) return;
  r.interest = interest;
  sync_poll_entry(slot);
}

void EventLoop::pause(int fd, bool paused) {
  if (!watched(fd)) return;
  const auto slot = static_cast<size_t>(slots_[fd]);
  // The interest stays in the record, so a want_write() during the pause takes effect on resuming.
  // Until then a hang-up goes unreported too, since poll() skips the whole entry.
  records_[slot].paused = paused;
  sync_poll_entry(slot);
}

// poll() passes over entries with a negative descriptor: that is how a paused one is left out.
void EventLoop::sync_poll_entry(size_t slot) {
  const Record& r = records_[slot];
  fds_[slot] = pollfd{r.paused ? -1 : r.fd, r.interest, 0};
}

EventLoop::TimerId EventLoop::after(Clock::duration delay, std::function<void()> fire) {
  const TimerId id = next_timer_++;
  const Clock::time_point due = Clock::now() + delay;
  // Timers are kept twice: timers_ is ordered by due time, then id, to find the next to fire, and
  // due_ gives the due time that cancel() needs to rebuild the key. Timers due at the same instant
  // fire in the order they were set.
  timers_.emplace(TimerKey{due, id}, std::move(fire));
  due_.emplace(id, due);
  return id;
}

void EventLoop::cancel(TimerId id) {
  const auto it = due_.find(id);
  // An id that has fired or was cancelled before is no longer here, so cancelling it again is
  // harmless.
  if (it == due_.end()) return;
  timers_.erase(TimerKey{it->second, id});
  due_.erase(it);
}

const timespec* EventLoop::wait_timeout(timespec& room) const {
  // A null timeout makes ppoll() wait for an event or a signal without limit.
  if (timers_.empty()) return nullptr;
  const auto left = timers_.begin()->first.first - Clock::now();
  // An overdue timer gives a negative rest, which ppoll() would reject as invalid; zero makes it
  // return at once. A rest of 2.5 s is split below into 2 s and 500,000,000 ns.
  const auto ns = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
  room.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  room.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return &room;
}

void EventLoop::run_due_timers() {
  const Clock::time_point now = Clock::now();
  // A timer set by a firing one waits for the next pass, even when it is already due.
  const TimerId newest = next_timer_;
  while (running_ && !timers_.empty()) {
    auto first = timers_.begin();
    if (first->first.first > now || first->first.second >= newest) break;
    // The function is moved out and both entries are erased before it runs, so it may set or
    // cancel timers, even its own id, without touching an entry in use here.
    std::function<void()> fire = std::move(first->second);
    due_.erase(first->first.second);
    timers_.erase(first);
    fire();
  }
}

void EventLoop::dispatch(const std::vector<pollfd>& polled) {
  ready_.clear();
  // polled may be fds_ itself, which handlers change through watch() and unwatch(). The events are
  // therefore copied out first, while index i still means the same entry in polled and records_.
  for (size_t i = 0; i < polled.size(); ++i) {
    if (polled[i].revents != 0 && polled[i].fd >= 0) {
      ready_.push_back(Ready{polled[i].fd, records_[i].serial, polled[i].revents});
    }
  }
  for (size_t i = 0; i < ready_.size(); ++i) {
    const Ready r = ready_[i];
    // A handler may let go of other descriptors, or watch a new one under a reused number.
    if (!watched(r.fd)) continue;
    Record& record = records_[static_cast<size_t>(slots_[r.fd])];
    // If descriptor 7 had serial 3 when polled, and an earlier handler closed it and watched a new
    // 7 with serial 4, the old event is dropped here. A pause made by an earlier handler in this
    // pass also counts at once.
    if (record.serial != r.serial || record.paused) continue;
    // The handler may unwatch its own descriptor: it runs from a copy.
    IoHandler handler = record.handler;
    handler(r.revents);
  }
}

void EventLoop::run() {
  running_ = true;
  // A held loop still hears its wake-ups.
  std::vector<pollfd> held;
  while (running_) {
    if (before_wait_) before_wait_();
    timespec room{};
    const timespec* timeout = wait_timeout(room);
    held.clear();
    if (wake_fd_ >= 0) held.push_back(pollfd{wake_fd_, POLLIN, 0});
    // Taken once per pass: the list polled and the way its result is handled have to match, even
    // if io_held_ changes in between.
    const bool io_held = io_held_;
    const std::vector<pollfd>& polled = io_held ? held : fds_;
    // ppoll writes the reported events into the list; a held loop waits on its wake-ups alone.
    const int ready = ::ppoll(const_cast<pollfd*>(polled.data()), polled.size(), timeout, stop_signals::wait_mask());
    if (after_wake_) after_wake_();
    if (ready < 0) {
      if (errno == EINTR) {
        if (stop_signals::take() && on_stop_signal) on_stop_signal();
        // An interrupted wait reports no events, so the pass ends here; running_ is tested again,
        // and due timers are left to the next pass.
        continue;
      }
      console::line(std::string("poll failed: ") + std::strerror(errno), console::Severity::ERROR);
      continue;
    }
    if (ready > 0 && !io_held) dispatch(polled);
    // The held list has the wake-up descriptor as its only entry, so any event is a wake-up. Its
    // index does not match records_, which is why dispatch() is not used.
    if (ready > 0 && io_held) take_wake();
    run_due_timers();
  }
  // The last pass may have left work for this hook, and no further wait follows that would run it.
  if (before_wait_) before_wait_();
}
