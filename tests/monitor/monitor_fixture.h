// SPDX-License-Identifier: Apache-2.0
#pragma once
// An agent without a control server (outstation 1 on a fake stack, a hand-driven clock) and its
// monitoring endpoint on a loopback port the system chooses, with an HTTP client to it.
#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "agent_fixture.h"
#include "monitor/monitor_server.h"

class MonitorFixture : public AgentFixture {
 protected:
  MonitorFixture() {
    agent_.set_clock([this] { return now_; });
    MonitorSources sources{agent_.outstations().feed(), agent_.control_metrics()};
    sources.clock = [this] { return now_; };
    sources.start_time_s = 1700000000;
    monitor_.emplace(HttpAddress{"127.0.0.1", 0}, std::move(sources));
  }

  // Registers another outstation on a fake stack of its own.
  std::shared_ptr<FakeStack> add(int64_t oid, MasterAddress address) {
    auto stack = std::make_shared<FakeStack>();
    agent_.outstations().insert(oid, std::make_unique<Master>(stack, std::move(address)));
    return stack;
  }

  // Outstation 1 online with every figure set: IIN1.7 and IIN2.1, data 1.25 s old (shown 1.3),
  // integrity 61 s old, and counts 2, 1, 3, 4, 5.
  void hear_from_outstation_1() {
    auto& s = stack_->statistics;
    s.online = true;
    s.numConnects = 2;
    s.numDisconnects = 1;
    s.numResponseTimeouts = 3;
    s.numBadResponses = 4;
    s.numUnsolicited = 5;
    s.lastIIN = dnp3::IINField{0x80, 0x02};
    s.lastFragment = now_ - std::chrono::milliseconds(1250);
    s.lastIntegrity = now_ - std::chrono::seconds(61);
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", monitor_->port());
    c.set_read_timeout(5, 0);
    return c;
  }

  // The body of GET `path`, or "status N" for any answer but 200.
  std::string get(const std::string& path) {
    auto c = client();
    auto res = c.Get(path);
    if (!res) return "no answer";
    return res->status == 200 ? res->body : "status " + std::to_string(res->status);
  }

  // The clock both the control operation and the endpoint read (steady time 1000 s).
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::seconds(1000);
  std::optional<MonitorServer> monitor_;
};
