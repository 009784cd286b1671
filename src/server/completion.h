// SPDX-License-Identifier: Apache-2.0
#pragma once
// One outcome that another thread delivers (a DNP3 task's callback on the worker thread) and a
// handler on the loop awaits (see Waits::until). The first complete() wins; later ones are
// ignored. Delivery posts the waiting coroutine's resume to the loop, so it always resumes on the
// loop's thread, and never after its deadline fired or its frame was destroyed.
#include <condition_variable>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "server/event_loop.h"

template <class T>
class Completion {
 public:
  Completion() : state_(std::make_shared<State>()) {}

  // Safe from any thread.
  void complete(T value) const { state_->complete(state_, std::move(value)); }
  // A callback for the stack that completes this; it may outlive the Completion.
  std::function<void(const T&)> callback() const {
    return [state = state_](const T& value) { state->complete(state, value); };
  }
  std::optional<T> outcome() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->value;
  }

 private:
  friend class Waits;

  struct State {
    std::mutex lock;
    std::condition_variable arrived;  // for a wait without a loop
    std::optional<T> value;
    // Set while a coroutine waits on `loop` (under the lock); only the loop's thread clears it.
    std::coroutine_handle<> waiting;
    EventLoop* loop = nullptr;
    // The waiting coroutine's resume, run on the loop's thread by whichever comes first.
    std::function<void()> on_resume;

    void complete(const std::shared_ptr<State>& self, T outcome) {
      std::lock_guard<std::mutex> guard(lock);
      if (value) return;
      value.emplace(std::move(outcome));
      arrived.notify_all();
      if (waiting && loop) loop->post([self] { self->resume(); });
    }
    // On the loop's thread: resumes the coroutine if it still waits.
    void resume() {
      std::coroutine_handle<> h;
      {
        std::lock_guard<std::mutex> guard(lock);
        h = std::exchange(waiting, {});
      }
      if (!h) return;
      if (auto before = std::exchange(on_resume, {})) before();
      h.resume();
    }
  };

  std::shared_ptr<State> state_;
};
