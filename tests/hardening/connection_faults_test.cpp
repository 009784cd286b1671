// SPDX-License-Identifier: Apache-2.0
// Outstations that end or starve the connection: silent behind an open socket, closing every
// connection at once, or shared by two masters that keep replacing each other's connection. The
// channel must reconnect at its retry pace (100 ms backing off to 400 ms), not back to back, and
// settle once the fault ends.
#include "hardening_rig.h"

namespace hardening {
namespace {

class ConnectionFaults : public SimGroup {
 protected:
  static void SetUpTestSuite() { start_sim(3); }

  // After the fault ends: the master comes online and keeps its connection.
  void expect_settles(Rig& rig) {
    ASSERT_TRUE(rig.wait_online(3000ms)) << sim->transcript();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(lines_during(1000ms, "connected"), 0u);
    EXPECT_TRUE(rig.master->GetStatistics().online);
  }
};

TEST_F(ConnectionFaults, SilentOutstationIsDroppedByKeepAliveAndRetriedPaced) {
  command("fault mute");
  auto config = fast_master();
  config.link.KeepAliveTimeout = dnp3::TimeDuration::Milliseconds(200);
  config.link.Timeout = dnp3::TimeDuration::Milliseconds(100);
  Rig rig(port_, config);
  rig.master->Enable();
  ASSERT_TRUE(wait_lines(0, 3000ms, "connected"));
  // Each connection lasts a keep-alive period and its timeout, then waits 100..400 ms: about 4.
  const size_t connects = lines_during(2500ms, "connected");
  EXPECT_GE(connects, 2u) << "the dead connection was kept";
  EXPECT_LE(connects, 12u);
  EXPECT_GE(lines("disconnected", "reason=closed by the master"), 2u);

  command("fault off");
  expect_settles(rig);
}

TEST_F(ConnectionFaults, ConnectionClosedAtAcceptIsRetriedPaced) {
  command("fault close-on-accept");
  Rig rig(port_);
  rig.master->Enable();
  ASSERT_TRUE(wait_lines(0, 3000ms, "connected"));
  std::this_thread::sleep_for(500ms);
  const size_t connects = lines_during(2000ms, "connected");
  EXPECT_GE(connects, 2u);
  EXPECT_LE(connects, 10u);  // 2 s at 400 ms: 5

  command("fault off");
  expect_settles(rig);
}

TEST_F(ConnectionFaults, TwoMastersOnOneEndpointReconnectPaced) {
  // The outstation keeps one connection at a time: each master's connect ends the other's.
  Rig first(port_);
  auto second = std::make_unique<Rig>(port_);
  first.master->Enable();
  second->master->Enable();
  ASSERT_TRUE(wait_lines(1, 3000ms, "disconnected", "reason=replaced by a new connection"));
  std::this_thread::sleep_for(1000ms);
  EXPECT_LE(lines_during(2000ms, "connected"), 20u);  // two masters, 5 each at 400 ms

  second.reset();  // one master left: it stays connected
  expect_settles(first);
}

}  // namespace
}  // namespace hardening
