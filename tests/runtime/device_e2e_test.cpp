// SPDX-License-Identifier: Apache-2.0
// Time synchronisation, freeze and restart of the master against the simulator over loopback: one
// simulator (reporting NEED_TIME, restarting in 300 ms) with a station per test.
#include <regex>

#include "e2e_fixture.h"

namespace dnp3::e2e {
namespace {

// SetUp takes one station per call, not per test. Four tests use five, because the first calls
// SetUp again for its second case; a new test needs a higher number.
constexpr int STATIONS = 5;

// The process and the station counter are static, so the suite shares one simulator, while what a
// test does to its clock or counters stays on a station that no later test is given.
class DeviceE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim = new sim_harness::SimProcess(
        {"--port-count", std::to_string(STATIONS), "--need-time", "--restart-delay", "300"});
    ASSERT_TRUE(sim->wait_for("^ready", 10000ms)) << sim->transcript();
  }
  static void TearDownTestSuite() {
    delete sim;
    sim = nullptr;
  }
  void SetUp() override {
    ASSERT_LT(next_station, STATIONS);
    station_ = next_station++;
    port_ = sim->port(station_);
  }
  std::string at(const std::string& command) const { return "@" + std::to_string(station_) + " " + command; }
  // The caret ties the match to the start of a transcript line, and the closing space keeps
  // station=1 from matching station=10. An alternation passed in needs its own parentheses, or the
  // caret and the station would each bind to one branch only.
  std::string st(const std::string& line) const { return "^" + line + " station=" + std::to_string(station_) + " "; }

  // The station's clock offset from the `status` line.
  int64_t clock_offset() const {
    sim->send(at("status"));
    const auto line = sim->wait_for(st("status") + ".*clock_offset_ms=");
    EXPECT_TRUE(line) << sim->transcript();
    // The 16 is the length of "clock_offset_ms=", so stoll starts at the sign or first digit and
    // stops after the number.
    return line ? std::stoll(line->substr(line->find("clock_offset_ms=") + 16)) : INT64_MIN;
  }

  static sim_harness::SimProcess* sim;
  static int next_station;
  int station_ = 0;
  uint16_t port_ = 0;
};

sim_harness::SimProcess* DeviceE2E::sim = nullptr;
int DeviceE2E::next_station = 0;

TEST_F(DeviceE2E, NeedTimeAtStartUpIsAnsweredByEachMethod) {
  struct Case {
    TimeSyncMode mode;
    const char* first_request;
  };
  for (const auto& c : {Case{TimeSyncMode::LAN, "RECORD_CURRENT_TIME"}, Case{TimeSyncMode::NonLAN, "DELAY_MEASURE"}}) {
    SCOPED_TRACE(c.first_request);
    // The LAN case uses the station gtest's own SetUp took. By the end of that case its NEED_TIME
    // is cleared, so the second case moves to a fresh station that still asks for the time.
    if (c.mode != TimeSyncMode::LAN) SetUp();
    auto config = MasterRig::fast_config();
    config.master.timeSyncMode = c.mode;
    MasterRig rig(port_, config);
    sim->send(at("set ai 0 1 1 1"));  // a clock an hour and more off before the sync
    rig.master->Enable();
    ASSERT_TRUE(sim->wait_for(st("request") + "seq=[0-9]+ func=" + c.first_request)) << sim->transcript();
    ASSERT_TRUE(sim->wait_for(st("time") + "ms=[0-9]+ offset_ms=")) << sim->transcript();
    // The simulator's time line shows that the write arrived, not that the master has handled the
    // answer, so the statistics are read only once a result is there.
    ASSERT_TRUE(rig.recorder->wait([&] { return rig.master->GetStatistics().lastTimeSyncResult.has_value(); }));
    const auto stats = rig.master->GetStatistics();
    EXPECT_EQ(stats.lastTimeSyncResult, TaskCompletion::SUCCESS);
    EXPECT_EQ(stats.lastTimeSyncMethod, c.mode);
    EXPECT_LE(std::abs(clock_offset()), 20) << "on loopback the clocks agree";
    sim->send(at("status"));
    // NEED_TIME is bit 0x10 of the first IIN byte, so a zero high digit shows it clear, while the
    // low digit may carry class event bits: 0200 matches, 1000 does not.
    EXPECT_TRUE(sim->wait_for(st("status") + ".* iin=0[0-9A-F]00 ")) << "NEED_TIME cleared";
  }
}

// Asked for: a plain write on a long link is off by the link's delay, the non-LAN sync is not.
TEST_F(DeviceE2E, OnDemandSyncCorrectsALongLinkOnlyWhenItMeasures) {
  MasterRig rig(port_);
  rig.master->Enable();
  // Start-up finishes on the fast link first, so that the delay set next falls on the sync
  // requests and not on the integrity poll.
  ASSERT_TRUE(rig.integrity_done());
  sim->send(at("fault delay:150"));
  ASSERT_TRUE(sim->wait_for("^ok fault kind=delay"));
  auto sync = [&](TimeSyncMode mode) {
    // The callback shares ownership of the slot, so an answer that comes after the wait below has
    // timed out still writes to live memory.
    auto out = std::make_shared<std::optional<TimeSyncResult>>();
    rig.master->SyncTime(mode,
                         [r = rig.recorder, out](const TimeSyncResult& result) { r->update([&] { *out = result; }); });
    EXPECT_TRUE(rig.recorder->wait([&] { return out->has_value(); }, 5000ms));
    return rig.recorder->read([&] { return out->value_or(TimeSyncResult{}); });
  };
  auto result = sync(TimeSyncMode::Write);
  EXPECT_EQ(result.summary, TaskCompletion::SUCCESS);
  EXPECT_FALSE(result.delayMs);
  // A time 150 ms old on arrival leaves the station's clock near -150; the bound of -130 allows 20
  // ms of jitter.
  EXPECT_LE(clock_offset(), -130) << "the write arrived 150 ms after it was taken";
  result = sync(TimeSyncMode::NonLAN);
  EXPECT_EQ(result.summary, TaskCompletion::SUCCESS);
  EXPECT_NEAR(static_cast<double>(result.delayMs.value_or(0)), 150, 20);
  EXPECT_LE(std::abs(clock_offset()), 20);
  sim->send(at("fault off"));
  ASSERT_TRUE(sim->wait_for("^ok fault kind=off"));
}

TEST_F(DeviceE2E, FreezeAndFreezeClearMoveWhatAReadReturns) {
  MasterRig rig(port_);
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  auto& r = *rig.recorder;
  EXPECT_EQ(r.read([&] { return r.frozen.at(0).value; }), 2000u);
  sim->send(at("set c 0 4242"));
  ASSERT_TRUE(sim->wait_for("^ok set kind=c"));
  auto freeze = [&](FreezeType type) {
    auto out = std::make_shared<std::optional<TaskCompletion>>();
    rig.master->Freeze(type, [r = rig.recorder, out](TaskCompletion c) { r->update([&] { *out = c; }); });
    EXPECT_TRUE(r.wait([&] { return out->has_value(); }));
    // The fallback is a failure code, so a callback that never came cannot pass for SUCCESS.
    return r.read([&] { return out->value_or(TaskCompletion::FAILURE_NO_COMMS); });
  };
  EXPECT_EQ(freeze(FreezeType::FREEZE_CLEAR), TaskCompletion::SUCCESS);
  // A freeze changes values in the station only. The recorder sees them after reads of group 21
  // (frozen counters) and group 20 (running counters).
  rig.master->ScanAllObjects(GroupVariationID(21, 0));
  rig.master->ScanAllObjects(GroupVariationID(20, 0));
  EXPECT_TRUE(r.wait([&] { return r.frozen.at(0).value == 4242 && r.counters.at(0).value == 0; }));
  sim->send(at("set c 1 7"));
  ASSERT_TRUE(sim->wait_for("^ok set kind=c"));
  // The NR form gets no answer, so SUCCESS here does not show that the station froze anything. The
  // simulator's freeze line is awaited before the read.
  EXPECT_EQ(freeze(FreezeType::IMMED_FREEZE_NR), TaskCompletion::SUCCESS);
  ASSERT_TRUE(sim->wait_for(st("freeze") + "counters=10 clear=0"));
  rig.master->ScanAllObjects(GroupVariationID(21, 0));
  // Counter 0 was cleared by the earlier freeze, so its frozen value going from 4242 to 0 shows
  // that this freeze copied every counter again, not just the one that was set.
  EXPECT_TRUE(r.wait([&] { return r.frozen.at(1).value == 7 && r.frozen.at(0).value == 0; }));
}

TEST_F(DeviceE2E, RestartIsFollowedBySilenceForItsDelayThenTheRestartIsHandled) {
  MasterRig rig(port_);
  // At 50 ms this scan falls due about six times within the 300 ms restart, so the silence checked
  // at the end is not just an idle master.
  auto scan = rig.master->AddClassScan(ClassField(ClassField::CLASS_1), TimeDuration::Milliseconds(50));
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  auto out = std::make_shared<std::optional<RestartResult>>();
  rig.master->Restart(RestartType::COLD,
                      [r = rig.recorder, out](const RestartResult& result) { r->update([&] { *out = result; }); });
  auto& r = *rig.recorder;
  ASSERT_TRUE(r.wait([&] { return out->has_value(); }));
  const auto result = r.read([&] { return **out; });
  EXPECT_EQ(result.summary, TaskCompletion::SUCCESS);
  EXPECT_EQ(result.delay.GetMilliseconds(), 300);
  ASSERT_TRUE(sim->wait_for(st("restart") + "done", 3000ms)) << sim->transcript();
  ASSERT_TRUE(sim->wait_for(st("request") + "seq=[0-9]+ func=WRITE headers=g80v1")) << sim->transcript();
  // The count runs from the rig's creation: the first success is the start-up poll, the second the
  // poll that follows the restart.
  ASSERT_TRUE(rig.integrity_done(2));
  // Nothing reached the restarting device: no request line between its answer and its return.
  bool restarting = false;
  int during = 0;
  const std::regex answered(st("restart") + "delay_ms=300"), done(st("restart") + "done"),
      request(st("(request|malformed)"));
  // Walks the transcript in order with a flag that is on between the restart's answer and its done
  // line. Malformed frames count as well as requests, since either means that bytes reached the
  // station.
  for (const auto& line : sim->lines()) {
    if (std::regex_search(line, answered)) restarting = true;
    else if (std::regex_search(line, done)) restarting = false;
    else if (restarting && std::regex_search(line, request)) ++during;
  }
  EXPECT_EQ(during, 0) << sim->transcript();
}

}  // namespace
}  // namespace dnp3::e2e
