// SPDX-License-Identifier: Apache-2.0
#pragma once
// A request handler that may wait: a coroutine that starts at once, runs until its first wait, and
// ends with its Reply. A handler that never waits completes inside the call that made it, and one
// that is not a coroutine at all makes a Task that holds its reply from the start (no frame). The
// owner of a Task that did not complete hears of its end through on_done(); destroying the Task
// ends the coroutine where it waits (its waits let go of their timers).
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "server/reply.h"

class [[nodiscard]] Task {
 public:
  struct promise_type {
    std::function<void()> done;
    std::exception_ptr failure;
    std::optional<Reply> reply;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    // Suspends at the end so that the owner sees done() and destroys the frame; tells the owner
    // when it came there after a wait.
    struct Final {
      bool await_ready() noexcept { return false; }
      void await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        // Moved out first: the owner may destroy this frame from inside it.
        if (auto done = std::move(h.promise().done)) done();
      }
      void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void return_value(Reply r) { reply.emplace(std::move(r)); }
    void unhandled_exception() { failure = std::current_exception(); }
  };

  // Done from the start, with `reply`.
  Task(Reply reply) : ready_(std::move(reply)) {}  // NOLINT(google-explicit-constructor): a plain reply is a Task
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})), ready_(std::move(other.ready_)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
      ready_ = std::move(other.ready_);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool done() const { return !handle_ || handle_.done(); }
  // Called once when a Task that was not done completes; not called when it is destroyed first.
  void on_done(std::function<void()> done) {
    if (handle_) handle_.promise().done = std::move(done);
  }
  // Once done: the reply, or what the coroutine let escape thrown here.
  Reply take_reply() {
    if (!handle_) return std::move(*ready_);
    if (handle_.promise().failure) std::rethrow_exception(handle_.promise().failure);
    return std::move(*handle_.promise().reply);
  }
  void reset() {
    if (handle_) std::exchange(handle_, {}).destroy();
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
  std::optional<Reply> ready_;
};
