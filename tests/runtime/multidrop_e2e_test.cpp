// SPDX-License-Identifier: Apache-2.0
// Several masters on one TCP connection to a simulator answering several link addresses on one
// port (a terminal server in front of a multi-drop line): one request on the line at a time, each
// master its own data, and an outstation that never answers fails its keep-alive without closing
// the link the others use.
#include <gtest/gtest.h>

#include <regex>

#include "e2e_fixture.h"
#include "serial_bridge.h"
#include "temp_file.h"

namespace dnp3::e2e {
namespace {

bool integrity_done(Recorder& r) {
  return r.wait([&] {
    return std::any_of(r.tasks.begin(), r.tasks.end(), [](const TaskInfo& t) {
      return t.type == MasterTaskType::STARTUP_INTEGRITY_POLL && t.result == TaskCompletion::SUCCESS;
    });
  });
}

// One simulator for the group: each test connects anew, replacing the last test's connection.
class MultiDropE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tcp_sim = new sim_harness::SimProcess({"--outstations", "10,11,12"});
    tcp_port = tcp_sim->port(0);
    ASSERT_TRUE(tcp_sim->wait_for("^ready stations=3")) << tcp_sim->transcript();
  }
  static void TearDownTestSuite() {
    delete tcp_sim;
    tcp_sim = nullptr;
  }
  static sim_harness::SimProcess* tcp_sim;
  static uint16_t tcp_port;
};
sim_harness::SimProcess* MultiDropE2E::tcp_sim = nullptr;
uint16_t MultiDropE2E::tcp_port = 0;

TEST_F(MultiDropE2E, MastersTakeTurnsOnOneLinkAndASilentOutstationLeavesItOpen) {
  auto& sim = *tcp_sim;
  const uint16_t port = tcp_port;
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

// Two outstations on a 9600 bit/s serial line: a pair of pseudo-terminals between the masters and a
// simulator answering on the far end (its responses paced at that rate); both masters on the one
// port get their integrity data.
TEST_F(MultiDropE2E, TwoOutstationsOnASlowSerialLine) {
  if (!test_support::SerialBridge::available()) GTEST_SKIP() << "socat is not installed";
  test_support::TempDir dir("serial_line");
  const std::string device = dir / "ttyMaster";
  test_support::SerialBridge cable(device, dir / "ttyOutstations");
  sim_harness::SimProcess line_sim(
      {"--serial", dir / "ttyOutstations", "--outstations", "10,11", "--fault", "bitrate:9600"});
  ASSERT_TRUE(line_sim.wait_for("^ready stations=2")) << line_sim.transcript();
  line_sim.send("@1 set ai 3 211.5");
  ASSERT_TRUE(line_sim.wait_for("^ok set"));

  DNP3Manager manager(1, nullptr);
  SerialSettings line;
  line.deviceName = device;
  line.baud = 9600;
  std::vector<std::shared_ptr<Recorder>> recorders;
  std::vector<std::shared_ptr<IMaster>> masters;
  for (const uint16_t address : {10, 11}) {
    auto config = MasterRig::fast_config();
    config.master.responseTimeout = TimeDuration::Seconds(2);
    config.link.RemoteAddr = address;
    recorders.push_back(std::make_shared<Recorder>());
    auto channel = manager.AddSerial("line", levels::NORMAL, MasterRig::fast_retry(), line,
                                     std::make_shared<Listener>(recorders.back()));
    masters.push_back(channel->AddMaster("m" + std::to_string(address), std::make_shared<Handler>(recorders.back()),
                                         std::make_shared<Application>(recorders.back()), config));
  }
  auto other = line;
  other.baud = 19200;
  EXPECT_THROW(manager.AddSerial("line", levels::NORMAL, MasterRig::fast_retry(), other, nullptr),
               std::invalid_argument);
  for (auto& m : masters) m->Enable();
  for (auto& r : recorders) ASSERT_TRUE(integrity_done(*r)) << line_sim.transcript();
  recorders[1]->read([&] { EXPECT_DOUBLE_EQ(recorders[1]->analogs.at(3).value, 211.5); });
  recorders[1]->read([&] {
    EXPECT_EQ(recorders[1]->states, (std::vector<ChannelState>{ChannelState::OPENING, ChannelState::OPEN}))
        << "the second user hears of the shared port's state";
  });
}

}  // namespace
}  // namespace dnp3::e2e
