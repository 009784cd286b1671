// SPDX-License-Identifier: Apache-2.0
#pragma once
// The fixed waits of the operations (3 s for "stop", 5 s after "add", each outstation's command wait per commanded
// point, the restore's settling wait). A handler writes `co_await waits.sleep(d)`: its own handling is suspended on a
// loop timer while the loop runs on. In the default mode the loop serves no control socket while any wait runs; in the
// concurrent mode it goes on serving the other connections. Harnesses without a loop set by_hand: the waits then run
// through it at once, never suspending.
#include <chrono>
#include <coroutine>
#include <functional>
#include <thread>

#include "server/event_loop.h"

class Waits {
 public:
  explicit Waits(EventLoop* loop = nullptr) : loop_(loop) {}

  // Whether other connections are served while a request waits.
  void set_concurrent(bool concurrent) { concurrent_ = concurrent; }
  bool concurrent() const { return concurrent_; }

  // Given every wait's length in milliseconds.
  std::function<void(std::chrono::milliseconds)> by_hand;

  class Sleep {
   public:
    Sleep(Waits& waits, std::chrono::milliseconds duration) : waits_(waits), duration_(duration) {}
    Sleep(const Sleep&) = delete;
    Sleep& operator=(const Sleep&) = delete;
    ~Sleep() {
      // The coroutine was destroyed where it waited: the timer must not resume it.
      if (pending_) {
        waits_.loop_->cancel(timer_);
        waits_.end();
      }
    }

    bool await_ready() {
      if (waits_.by_hand) {
        waits_.by_hand(duration_);
        return true;
      }
      if (!waits_.loop_) {
        std::this_thread::sleep_for(duration_);
        return true;
      }
      return false;
    }
    void await_suspend(std::coroutine_handle<> waiting) {
      pending_ = true;
      waits_.begin();
      timer_ = waits_.loop_->after(duration_, [this, waiting] {
        pending_ = false;
        waits_.end();
        waiting.resume();
      });
    }
    void await_resume() const {}

   private:
    Waits& waits_;
    std::chrono::milliseconds duration_;
    EventLoop::TimerId timer_ = 0;
    bool pending_ = false;
  };

  // Any whole number of milliseconds or coarser (seconds convert without loss).
  Sleep sleep(std::chrono::milliseconds duration) { return Sleep(*this, duration); }
  // Waits in progress.
  int running() const { return running_; }

 private:
  void begin() {
    if (++running_ == 1 && !concurrent_) loop_->hold_io(true);
  }
  void end() {
    if (--running_ == 0 && !concurrent_) loop_->hold_io(false);
  }

  EventLoop* loop_;
  bool concurrent_ = false;
  int running_ = 0;
};
