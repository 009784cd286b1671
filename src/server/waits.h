// SPDX-License-Identifier: Apache-2.0
#pragma once
// The fixed waits of the operations (3 s for "stop", 5 s after "add", each outstation's command wait per commanded
// point, the restore's settling wait), and the waits for a task's end. A handler writes `co_await waits.sleep(d)`, or
// `co_await waits.until(completion, deadline)`: its own handling is suspended on a loop timer (and the completion)
// while the loop runs on. In the default mode the loop serves no control socket while any wait runs; in the
// concurrent mode it goes on serving the other connections. Harnesses without a loop set by_hand: the waits then run
// through it at once, never suspending (a completion not there yet is given the deadline's length by hand).
#include <chrono>
#include <coroutine>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "server/completion.h"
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

  // Resumes with the outcome as soon as it is there, or with none when `deadline` passes first.
  template <class T>
  class Until {
   public:
    Until(Waits& waits, const Completion<T>& completion, std::chrono::milliseconds deadline)
        : waits_(waits), state_(completion.state_), deadline_(deadline) {}
    Until(const Until&) = delete;
    Until& operator=(const Until&) = delete;
    ~Until() {
      // The coroutine was destroyed where it waited: neither the timer nor the outcome may resume it.
      if (!pending_) return;
      {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->waiting = {};
      }
      state_->on_resume = {};
      waits_.loop_->cancel(timer_);
      waits_.end();
    }

    bool await_ready() {
      if (arrived()) return true;
      if (waits_.by_hand) {
        waits_.by_hand(deadline_);
        return true;
      }
      if (!waits_.loop_) {
        std::unique_lock<std::mutex> guard(state_->lock);
        state_->arrived.wait_for(guard, deadline_, [this] { return state_->value.has_value(); });
        return true;
      }
      return false;
    }
    bool await_suspend(std::coroutine_handle<> waiting) {
      {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (state_->value) return false;
        state_->waiting = waiting;
        state_->loop = waits_.loop_;
      }
      // An outcome arriving from here on is posted, and its resume runs after this returns.
      pending_ = true;
      waits_.begin();
      state_->on_resume = [this] { settle(); };
      timer_ = waits_.loop_->after(deadline_, [this] {
        std::coroutine_handle<> h;
        {
          std::lock_guard<std::mutex> guard(state_->lock);
          h = std::exchange(state_->waiting, {});
        }
        if (!h) return;  // the outcome's resume is on its way
        state_->on_resume = {};
        settle();
        h.resume();
      });
      return true;
    }
    std::optional<T> await_resume() const {
      std::lock_guard<std::mutex> guard(state_->lock);
      return state_->value;
    }

   private:
    bool arrived() const {
      std::lock_guard<std::mutex> guard(state_->lock);
      return state_->value.has_value();
    }
    void settle() {
      pending_ = false;
      waits_.loop_->cancel(timer_);
      waits_.end();
    }

    Waits& waits_;
    std::shared_ptr<typename Completion<T>::State> state_;
    std::chrono::milliseconds deadline_;
    EventLoop::TimerId timer_ = 0;
    bool pending_ = false;
  };

  template <class T>
  Until<T> until(const Completion<T>& completion, std::chrono::milliseconds deadline) {
    return Until<T>(*this, completion, deadline);
  }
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
