// SPDX-License-Identifier: Apache-2.0
// Several masters on one TCP connection to a simulator answering several link addresses on one
// port (a terminal server in front of a multi-drop line): one request on the line at a time, each
// master its own data, and an outstation that never answers fails its keep-alive without closing
// the link the others use.
#include <gtest/gtest.h>

#include <regex>

#include "e2e_fixture.h"

namespace dnp3::e2e {
namespace {

bool integrity_done(Recorder& r) {
  return r.wait([&] {
    return std::any_of(r.tasks.begin(), r.tasks.end(), [](const TaskInfo& t) {
      return t.type == MasterTaskType::STARTUP_INTEGRITY_POLL && t.result == TaskCompletion::SUCCESS;
    });
  });
}

TEST(MultiDropE2E, MastersTakeTurnsOnOneLinkAndASilentOutstationLeavesItOpen) {
  sim_harness::SimProcess sim({"--outstations", "10,11,12"});
  const uint16_t port = sim.port(0);
  ASSERT_NE(port, 0) << sim.transcript();
  ASSERT_TRUE(sim.wait_for("^ready stations=3"));

  auto channel_log = std::make_shared<Recorder>();
  DNP3Manager manager(1, nullptr);
  auto channel = manager.AddTCPClient("line", levels::NORMAL, MasterRig::fast_retry(), "127.0.0.1", "0.0.0.0", port,
                                      std::make_shared<Listener>(channel_log));
  std::vector<std::shared_ptr<Recorder>> recorders;
  std::vector<std::shared_ptr<IMaster>> masters;
  // 13 is on no outstation of the line: it never answers.
  for (const uint16_t address : {10, 11, 12, 13}) {
    auto config = MasterRig::fast_config();
    config.link.RemoteAddr = address;
    config.link.KeepAliveTimeout = TimeDuration::Milliseconds(address == 13 ? 300 : 60000);
    config.link.Timeout = TimeDuration::Milliseconds(200);
    recorders.push_back(std::make_shared<Recorder>());
    masters.push_back(channel->AddMaster("m" + std::to_string(address), std::make_shared<Handler>(recorders.back()),
                                         std::make_shared<Application>(recorders.back()), config));
  }
  // Distinct values per outstation, set before any master polls.
  sim.send("@1 set ai 3 211.5; @2 set ai 3 312.5");
  ASSERT_TRUE(sim.wait_for("^ok set"));
  for (auto& m : masters) m->Enable();

  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(integrity_done(*recorders[i])) << sim.transcript();
  auto& silent = *recorders[3];
  ASSERT_TRUE(silent.wait(
      [&] { return std::find(silent.events.begin(), silent.events.end(), "keep-alive failed") != silent.events.end(); },
      5000ms));

  // Each master got its own outstation's data.
  const double expected[] = {103.5, 211.5, 312.5};
  for (size_t i = 0; i < 3; ++i)
    recorders[i]->read([&] { EXPECT_DOUBLE_EQ(recorders[i]->analogs.at(3).value, expected[i]) << i; });

  // The link stayed open throughout, and still serves: a scan demanded after the failure runs.
  channel_log->read([&] {
    EXPECT_EQ(channel_log->states, (std::vector<ChannelState>{ChannelState::OPENING, ChannelState::OPEN}));
  });
  auto scan = masters[1]->AddClassScan(ClassField(ClassField::CLASS_1), TimeDuration::Max());
  scan->Demand();
  ASSERT_TRUE(sim.wait_for("^request station=1 .*func=READ headers=g60v2/0x06$")) << sim.transcript();

  // Half-duplex: no request reaches one outstation while another's response is still due.
  const std::regex request("^request station=(\\d+) ");
  const std::regex answer("^response station=(\\d+) solicited .*fin=1");
  std::string pending;
  for (const auto& line : sim.lines()) {
    std::smatch m;
    if (std::regex_search(line, m, request)) {
      EXPECT_TRUE(pending.empty() || pending == m[1]) << "request to " << m[1] << " while " << pending << " answers";
      pending = m[1];
    } else if (std::regex_search(line, m, answer)) {
      pending.clear();
    }
  }
  for (auto& m : masters) m->Shutdown();
}

}  // namespace
}  // namespace dnp3::e2e
