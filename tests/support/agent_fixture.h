// SPDX-License-Identifier: Apache-2.0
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
#include "dnp3/master_harness.h"
#include "fake_stack.h"

class AgentFixture : public ::testing::Test {
 protected:
  AgentFixture() {
    agent_.waits().by_hand = [this](std::chrono::milliseconds duration) {
      waits_.push_back(duration);
      if (during_wait_) during_wait_();
    };
    auto made = std::make_unique<Master>(stack_, MasterAddress{"127.0.0.1", 20000, 10, 1, {}}, slow_, fast_);
    master_ = made.get();
    agent_.outstations().insert(1, std::move(made));
  }

  PointTables& tables() { return *MasterHarness::tables(*master_); }

  std::string ask(const std::string& text) {
    Request request(text);
    agent_.req_handler(request);
    return request.reply_text();
  }

  template <class V>
  static void report(PointTable<V>& table, uint16_t index, uint8_t flags, V value) {
    table.put({{}, index, flags, value});
  }

  Agent agent_{Agent::WithoutServer{}};
  std::shared_ptr<FakeStack> stack_ = std::make_shared<FakeStack>();
  std::shared_ptr<FakeScan> slow_ = std::make_shared<FakeScan>();
  std::shared_ptr<FakeScan> fast_ = std::make_shared<FakeScan>();
  Master* master_ = nullptr;
  std::vector<std::chrono::milliseconds> waits_;
  std::function<void()> during_wait_;
};
