// SPDX-License-Identifier: Apache-2.0
#pragma once
// The HTTP server's workers: a few threads and a bounded queue of accepted connections. With the
// queue full, the accepting thread serves the connection itself, so it accepts no more until one
// is done: connections past the limit wait in the kernel's backlog instead of in memory.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

class RequestPool final : public httplib::TaskQueue {
 public:
  RequestPool(size_t threads, size_t max_queued);
  ~RequestPool() override;

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  void work();

  const size_t max_queued;
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::vector<std::thread> workers;
};
