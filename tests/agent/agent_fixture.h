#pragma once
// An agent without a control server whose outstation 1 runs on a fake stack; waits are recorded,
// not slept, and can run a step of the test in their place.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/agent.h"
#include "fake_stack.h"

class AgentFixture : public ::testing::Test {
 protected:
  AgentFixture() {
    agent.wait = [this](std::chrono::seconds duration) {
      waits.push_back(duration);
      if (during_wait) during_wait();
    };
    auto made = std::make_unique<Master>(stack);
    made->slow_scan = slow;
    made->fast_scan = fast;
    made->ipaddr = "127.0.0.1";
    made->ipport = 20000;
    made->outstation_addr = 10;
    made->master_addr = 1;
    master = made.get();
    agent.outstations.emplace(1, std::move(made));
  }

  std::string ask(const std::string& text) {
    Request request(nullptr, text);
    agent.req_handler(request);
    return request.reply_text();
  }

  template <class V>
  static void report(PointTable<V>& table, uint16_t index, uint8_t flags, V value) {
    table.put({{}, index, flags, value});
  }

  Agent agent{Agent::WithoutServer{}};
  std::shared_ptr<FakeStack> stack = std::make_shared<FakeStack>();
  std::shared_ptr<FakeScan> slow = std::make_shared<FakeScan>();
  std::shared_ptr<FakeScan> fast = std::make_shared<FakeScan>();
  Master* master = nullptr;
  std::vector<std::chrono::seconds> waits;
  std::function<void()> during_wait;
};
