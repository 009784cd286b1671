// SPDX-License-Identifier: Apache-2.0
#pragma once
// State that one thread updates and another waits on: every access under one lock, and waiters
// woken after each update. Test recorders derive from it and keep their fields beside it.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test_support {

class Waitable {
 public:
  template <class F>
  void update(F f) {
    {
      std::lock_guard lock(mutex_);
      f();
    }
    cv_.notify_all();
  }
  // Whether `pred` held (checked under the lock) before `timeout` ran out.
  template <class Pred>
  bool wait(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, pred);
  }
  template <class F>
  auto read(F f) {
    std::lock_guard lock(mutex_);
    return f();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace test_support
