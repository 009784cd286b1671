// SPDX-License-Identifier: Apache-2.0
#pragma once
// One agent process and one outstation simulator shared by every case of a test group: starting
// them, and adding an outstation, costs seconds, so a group pays it once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "child_process.h"
#include "control_client.h"
#include "loopback.h"
#include "sim_process.h"

namespace agent_e2e {

using namespace std::chrono_literals;

class AgentWithSim : public ::testing::Test {
 protected:
  static void start(std::vector<std::string> sim_args, const std::vector<std::string>& agent_args = {}) {
    sim = std::make_unique<sim_harness::SimProcess>(std::move(sim_args));
    ASSERT_TRUE(sim->wait_for("^ready ")) << sim->transcript();
    start_agent(agent_args);
  }

  // Starts the agent on a fresh control port (or `port`) with `args` besides -ip and -p, and
  // connects the client; with a state file to restore, that takes the 5-second settling wait.
  static void start_agent(const std::vector<std::string>& args, uint16_t port = 0) {
    client.reset();
    agent.reset();
    control_port = port ? port : test_support::free_port();
    std::vector<std::string> all{"-ip", "127.0.0.1", "-p", std::to_string(control_port)};
    all.insert(all.end(), args.begin(), args.end());
    agent = std::make_unique<test_support::ChildProcess>(AGENT_BIN, all);
    client = std::make_unique<test_support::ControlClient>(control_port, 10s);
    ASSERT_TRUE(client->connected);
  }

  static void stop() {
    client.reset();
    agent.reset();
    sim.reset();
  }

  // Sends one request and returns its reply ("" when none came in time).
  static std::string ask(const std::string& payload, std::chrono::milliseconds timeout = 10s) {
    if (!client->request(payload)) return "";
    return client->reply(timeout).value_or("");
  }

  static std::string add_request(uint16_t port, const std::string& outstation_addr = "10") {
    return R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(port) +
           R"(, "outstation_addr": )" + outstation_addr + R"(, "master_addr": 1}})";
  }

  // One outstation of a state file, on loopback with master address 1.
  static std::string state_entry(int oid, uint16_t port, int outstation_addr = 10) {
    return R"({"oid": )" + std::to_string(oid) + R"(, "ipaddr": "127.0.0.1", "ipport": )" + std::to_string(port) +
           R"(, "outstation_addr": )" + std::to_string(outstation_addr) + R"(, "master_addr": 1})";
  }

  // Whether the agent wrote a line that ends with `tail` (after the position `from`).
  static bool agent_wrote(const std::string& tail, std::chrono::milliseconds timeout = 5s, size_t from = 0) {
    return agent->wait_line([&](const std::string& l) { return l.ends_with(tail); }, timeout, from).has_value();
  }

  // Asks `payload` until the reply is `expected` (what the outstation reported has to travel
  // first); the last reply.
  static std::string ask_until(const std::string& payload, const std::string& expected,
                               std::chrono::milliseconds timeout = 15s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string reply = ask(payload);
    while (reply != expected && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(200ms);
      reply = ask(payload);
    }
    return reply;
  }

  static inline std::unique_ptr<sim_harness::SimProcess> sim;
  static inline std::unique_ptr<test_support::ChildProcess> agent;
  static inline std::unique_ptr<test_support::ControlClient> client;
  static inline uint16_t control_port = 0;
};

}  // namespace agent_e2e
