// SPDX-License-Identifier: Apache-2.0
#pragma once
// The control thread's event loop: descriptors watched with a handler each, one-shot timers, stop
// signals, and hooks around every wait. One record per descriptor, kept from pass to pass: the
// poll list is changed only when a descriptor is watched, let go, or its interest changes.
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  // Gets the poll events that were reported (POLLIN, POLLOUT, POLLPRI, POLLHUP, POLLERR).
  using IoHandler = std::function<void(short revents)>;
  using TimerId = uint64_t;

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Reads (and urgent data) are watched from the start; writes only while want_write() says so.
  void watch(int fd, IoHandler handler);
  void unwatch(int fd);
  void want_write(int fd, bool wanted);
  // A paused descriptor is left out of the wait altogether (not even a hang-up is reported).
  void pause(int fd, bool paused);
  bool watched(int fd) const { return fd >= 0 && static_cast<size_t>(fd) < slots_.size() && slots_[fd] >= 0; }

  // Runs `fire` once, `delay` from now, on the loop's thread.
  TimerId after(Clock::duration delay, std::function<void()> fire);
  void cancel(TimerId id);

  // While held, no descriptor is polled: only timers, stop signals and wake-ups run.
  void hold_io(bool held) { io_held_ = held; }

  // Another thread's way in: after wake() (safe from any thread) the loop runs `on_wake` on its
  // own thread at its next pass, held or not. Wake-ups that come before it runs run it once.
  void set_wake_handler(std::function<void()> on_wake);
  void wake();
  // Safe from any thread: `work` runs on the loop's thread at its next pass, held or not, in the
  // order posted. What is still queued when the loop goes away is dropped unrun.
  void post(std::function<void()> work);

  // Passes until stop(); the pass in progress completes first.
  void run();
  void stop() { running_ = false; }
  bool running() const { return running_; }

  // Called on the loop's thread when SIGTERM or SIGINT arrives (see stop_signals).
  std::function<void()> on_stop_signal;
  // Run just before each wait (and once more when the loop ends) and just after each wake-up.
  void set_wait_hooks(std::function<void()> before, std::function<void()> after) {
    before_wait_ = std::move(before);
    after_wake_ = std::move(after);
  }

 private:
  struct Record {
    int fd;
    short interest;
    bool paused;
    uint64_t serial;  // tells this watch from a later one on a reused descriptor
    IoHandler handler;
  };
  using TimerKey = std::pair<Clock::time_point, TimerId>;

  // How long the wait may last: until the next timer, or without end when none is set.
  const timespec* wait_timeout(timespec& room) const;
  void run_due_timers();
  void dispatch(const std::vector<pollfd>& polled);
  void sync_poll_entry(size_t slot);

  std::vector<Record> records_;
  std::vector<pollfd> fds_;                           // parallel to records_
  std::vector<int> slots_;                            // descriptor -> index in records_, -1 when not watched
  std::map<TimerKey, std::function<void()>> timers_;  // in the order they are due
  std::unordered_map<TimerId, Clock::time_point> due_;
  TimerId next_timer_ = 1;
  uint64_t next_serial_ = 1;
  bool running_ = false;
  bool io_held_ = false;
  int wake_fd_ = -1;
  std::function<void()> on_wake_;
  void take_wake();
  std::mutex posted_lock_;
  std::vector<std::function<void()>> posted_;  // guarded by posted_lock_
  std::vector<std::function<void()>> running_posted_;
  std::function<void()> before_wait_;
  std::function<void()> after_wake_;
  struct Ready {
    int fd;
    uint64_t serial;
    short revents;
  };
  std::vector<Ready> ready_;
};
