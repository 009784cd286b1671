// SPDX-License-Identifier: Apache-2.0
#include "monitor/request_pool.h"

RequestPool::RequestPool(size_t threads, size_t max_queued) : max_queued(max_queued) {
  workers.reserve(threads);
  for (size_t i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
}

RequestPool::~RequestPool() { shutdown(); }

void RequestPool::enqueue(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!stopping && jobs.size() < max_queued) {
      jobs.push_back(std::move(fn));
      ready.notify_one();
      return;
    }
  }
  // The job owns an accepted socket and closes it when it ends: it must run somewhere.
  fn();
}

void RequestPool::shutdown() {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (stopping) return;
    stopping = true;
  }
  ready.notify_all();
  for (auto& worker : workers) worker.join();
}

void RequestPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> guard(lock);
      ready.wait(guard, [this] { return stopping || !jobs.empty(); });
      // Queued connections are served before a worker ends: each holds a socket to close.
      if (jobs.empty()) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    job();
  }
}
