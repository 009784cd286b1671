// SPDX-License-Identifier: Apache-2.0
// The master against the outstation simulator over loopback. One simulator process with a station
// per test serves the suite, so each test starts from a fresh outstation.
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>

#include "e2e_fixture.h"
#include "loopback.h"

namespace dnp3::e2e {
namespace {

// Stations are numbered 0 to 15 and each MasterE2E test uses one up, so a seventeenth test in the
// suite fails in `SetUp` until this is raised.
constexpr int STATIONS = 16;
constexpr uint16_t TRIP_CLOSE_OUTPUT = 7;  // takes only TRIP and CLOSE pulses

// The simulator and the station counter are shared by the suite; `station_` and `port_` belong to
// one test. Since the simulator writes one transcript for all stations, commands go through `at()`
// and most patterns through `st()`, which tie them to the test's own station.
class MasterE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim = new sim_harness::SimProcess(
        {"--port-count", std::to_string(STATIONS), "--trip-close", std::to_string(TRIP_CLOSE_OUTPUT)});
    ASSERT_TRUE(sim->wait_for("^ready", 10000ms)) << sim->transcript();
  }
  static void TearDownTestSuite() {
    delete sim;
    sim = nullptr;
  }
  // A station of its own for each test.
  void SetUp() override {
    ASSERT_LT(next_station, STATIONS);
    station_ = next_station++;
    port_ = sim->port(station_);
  }
  // On station 3, "drop" becomes "@3 drop".
  std::string at(const std::string& command) const { return "@" + std::to_string(station_) + " " + command; }
  // Builds the start of a regular expression: on station 1, "request" becomes "^request station=1
  // ". The closing space keeps it from matching station 10 to 15 as well.
  std::string st(const std::string& line) const { return "^" + line + " station=" + std::to_string(station_) + " "; }

  static sim_harness::SimProcess* sim;
  static int next_station;
  int station_ = 0;
  uint16_t port_ = 0;
};

sim_harness::SimProcess* MasterE2E::sim = nullptr;
int MasterE2E::next_station = 0;

TEST_F(MasterE2E, StartUpSequenceAndIntegrityDataForEveryKind) {
  MasterRig rig(port_);
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done()) << sim->transcript();
  // The four requests carry consecutive sequence numbers from 0. The integrity poll is the third
  // of them, so `integrity_done()` can return before the fourth has been sent; that one has to be
  // waited for.
  ASSERT_TRUE(sim->wait_for(st("request") + "seq=0 func=DISABLE_UNSOLICITED"));
  ASSERT_TRUE(sim->wait_for(st("request") + "seq=1 func=WRITE headers=g80v1"));
  // Event classes 1, 2 and 3 are asked for before class 0, the static data, so the current values
  // come last and are the ones left in the recorder's maps.
  ASSERT_TRUE(sim->wait_for(st("request") + "seq=2 func=READ headers=g60v2/0x06,g60v3/0x06,g60v4/0x06,g60v1/0x06"));
  ASSERT_TRUE(sim->wait_for(st("request") + "seq=3 func=ENABLE_UNSOLICITED"));

  auto& r = *rig.recorder;
  r.read([&] {
    EXPECT_EQ(r.states, (std::vector<ChannelState>{ChannelState::OPENING, ChannelState::OPEN}));
    // `at()` throws for an index that was not reported, so a missing point fails the test instead
    // of comparing equal to a default value.
    EXPECT_DOUBLE_EQ(r.analogs.at(3).value, 103.5);
    EXPECT_DOUBLE_EQ(r.analogs.at(7).value, 107);
    EXPECT_EQ(r.binaries.at(1).flags.value, 0x81);
    EXPECT_EQ(r.binaries.at(6).value, false);
    EXPECT_EQ(r.dbi.at(2).value, DoubleBit::DETERMINED_ON);
    EXPECT_EQ(r.counters.at(6).value, 1006u);
    EXPECT_EQ(r.frozen.at(7).time.value, 1577836800000u);
    EXPECT_TRUE(r.bo.at(0).value);
    EXPECT_DOUBLE_EQ(r.ao.at(6).value, 60.0);
    EXPECT_EQ(r.ti.at(9).interval, 100u);
    // Header info of a few kinds: variation, qualifier, flags and time mode as the wire had them.
    auto find = [&](GroupVariation gv) {
      for (const auto& h : r.headers)
        if (h.gv == gv) return h;
      // ASSERT_ macros need a function returning void and this lambda returns a header, so the
      // failure is recorded and a default header handed back.
      ADD_FAILURE() << "no header " << GroupVariationToString(gv);
      return HeaderInfo{};
    };
    // Packed binaries carry a state bit and no flag byte, hence `flagsValid` is false although the
    // values are good.
    const auto packed = find(GroupVariation::Group1Var1);
    EXPECT_FALSE(packed.flagsValid);
    EXPECT_FALSE(packed.isEventVariation);
    EXPECT_EQ(packed.qualifier, QualifierCode::UINT8_START_STOP);
    EXPECT_TRUE(find(GroupVariation::Group30Var5).flagsValid);
    EXPECT_EQ(find(GroupVariation::Group21Var5).tsmode, TimestampMode::SYNCHRONIZED);
    EXPECT_EQ(find(GroupVariation::Group50Var4).tsmode, TimestampMode::SYNCHRONIZED);
    EXPECT_EQ(r.starts, r.ends);
    // `read()` hands back the lambda's result; here there is none to use and the 0 is dropped.
    return 0;
  });
  EXPECT_FALSE(r.wrong_thread());
}

TEST_F(MasterE2E, ClassScansRunAtTheirPeriodAndOnDemand) {
  MasterRig rig(port_);
  auto fast = rig.master->AddClassScan(ClassField(ClassField::CLASS_1), TimeDuration::Milliseconds(200));
  // A minute is far longer than the test, so after its first run this scan can only appear again
  // through `Demand()`.
  auto slow = rig.master->AddClassScan(ClassField::AllClasses(), TimeDuration::Minutes(1));
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  // Both scans run once straight after start-up, then the fast one at its period.
  const auto all = st("request") + "seq=[0-9]+ func=READ headers=g60v2/0x06,g60v3/0x06,g60v4/0x06,g60v1/0x06$";
  // The closing `$` matters: the read of all classes also begins with g60v2/0x06 and would match
  // without it.
  const auto class1 = st("request") + "seq=[0-9]+ func=READ headers=g60v2/0x06$";
  ASSERT_TRUE(sim->wait_for(all, 2000ms));  // the start-up integrity poll
  ASSERT_TRUE(sim->wait_for(class1, 2000ms));
  // The slow scan's own first run. It has to be waited for here, or it could pass for the demanded
  // run at the end of the test.
  ASSERT_TRUE(sim->wait_for(all, 2000ms));
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sim->wait_for(class1, 2000ms)) << sim->transcript();
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  // Three periods of 200 ms make 600 ms from the previous class 1 read. The clock starts a little
  // after that read, once the slow scan's request has been seen, so the lower bound gives 100 ms
  // away. The upper one leaves room for a loaded machine.
  EXPECT_GE(elapsed, 500ms) << "scans wait for their period";
  EXPECT_LT(elapsed, 1500ms);
  slow->Demand();
  ASSERT_TRUE(sim->wait_for(all, 2000ms)) << "Demand() runs the scan at once";
}

double process_cpu_seconds() {
  timespec ts{};
  // Counts the CPU time of all threads of this process, so a spinning worker thread shows up,
  // while the simulator, a process of its own, does not. 1 s and 500000000 ns give 1.5.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// TimeDuration::Max() as a scan period and a zero keep-alive: an idle master neither polls nor
// spins its timer, and the scan still answers Demand().
TEST_F(MasterE2E, ExtremeDurationsNeitherPollNorSpin) {
  auto config = MasterRig::fast_config();
  config.link.KeepAliveTimeout = TimeDuration::Milliseconds(0);
  MasterRig rig(port_, config);
  auto scan = rig.master->AddAllObjectsScan(GroupVariationID(30, 1), TimeDuration::Max());
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  const auto g30 = st("request") + "seq=[0-9]+ func=READ headers=g30v1/0x06";
  const double cpu = process_cpu_seconds();
  // Does two jobs: it looks for an unwanted poll and, when none comes, lets the 300 ms pass over
  // which the CPU time is measured. The clock is read after the integrity poll, to keep start-up
  // work out of the figure.
  EXPECT_FALSE(sim->wait_for(g30, 300ms)) << "a scan of period Max() runs only on demand";
  // Idle takes well under a millisecond; a timer re-armed for "now" takes most of the 300 ms.
  EXPECT_LT(process_cpu_seconds() - cpu, 0.05) << "the idle master keeps a core busy";
  scan->Demand();
  EXPECT_TRUE(sim->wait_for(g30, 2000ms)) << sim->transcript();
}

TEST_F(MasterE2E, ScanAllObjectsReadsOneGroup) {
  MasterRig rig(port_);
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  sim->send(at("set ai 2 -7.25"));
  rig.master->ScanAllObjects(GroupVariationID(30, 6));
  // The new value may also arrive unsolicited, so the value alone would not prove that the scan
  // ran; the request line does.
  ASSERT_TRUE(sim->wait_for(st("request") + "seq=[0-9]+ func=READ headers=g30v6/0x06"));
  // Index 2 is already in the map from the integrity poll, so `at()` does not throw while waiting.
  // -7.25 is exact in binary floating point and can be compared with `==`.
  ASSERT_TRUE(rig.recorder->wait([&] { return rig.recorder->analogs.at(2).value == -7.25; }));
}

// A trip and a reclose between two polls are two records in order with the device's times, read
// with absolute times (the point's own variation) and relative to a common time (g2v3).
TEST_F(MasterE2E, EventsBetweenPollsAreRecordsInOrderWithTheirTimes) {
  auto config = MasterRig::fast_config();
  config.master.unsolClassMask = ClassField::None();  // the events wait for the polls
  MasterRig rig(port_, config);
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  constexpr uint64_t T = 1600000000000;
  auto trip_and_reclose = [&](uint64_t at_ms) {
    sim->send(at("set bi 6 0 0x01 " + std::to_string(at_ms)));
    sim->send(at("set bi 6 1 0x01 " + std::to_string(at_ms + 200)));
    // The reclose is sent second, so its acknowledgement means that both changes are in the
    // outstation before the poll goes out.
    ASSERT_TRUE(sim->wait_for("^ok set kind=bi index=6 value=1")) << sim->transcript();
  };
  auto records_of_bi6 = [&](size_t count) {
    std::vector<EventRecord> found;
    rig.recorder->wait([&] {
      // The predicate runs again on each wake-up, so the list is rebuilt from nothing; otherwise
      // earlier matches would be counted twice. On timeout the caller gets what was found and has
      // to check the size.
      found.clear();
      for (const auto& r : rig.recorder->records)
        if (r.kind == PointKind::BINARY && r.index == 6 && r.time >= T) found.push_back(r);
      return found.size() >= count;
    });
    return found;
  };

  trip_and_reclose(T);
  rig.master->ScanClasses(ClassField(ClassField::CLASS_1));
  ASSERT_EQ(records_of_bi6(2).size(), 2u);
  trip_and_reclose(T + 1000);
  rig.master->ScanAllObjects(GroupVariationID(2, 3));
  const auto records = records_of_bi6(4);
  ASSERT_EQ(records.size(), 4u);
  // The first pair comes from the class scan in variation 2, the second from the explicit read of
  // variation 3. For the latter, T + 1000 and T + 1200 show that the relative times were turned
  // back into absolute ones.
  const struct {
    double value;
    uint64_t time;
    uint8_t variation;
  } expected[] = {{0, T, 2}, {1, T + 200, 2}, {0, T + 1000, 3}, {1, T + 1200, 3}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].value, expected[i].value);
    EXPECT_EQ(records[i].time, expected[i].time);
    EXPECT_EQ(records[i].variation, expected[i].variation);
    EXPECT_EQ(records[i].timeQuality, EventTimeQuality::SYNCHRONIZED);
    EXPECT_FALSE(records[i].unsolicited);
  }
}

TEST_F(MasterE2E, DirectOperateSucceedsIsRefusedAndTimesOut) {
  MasterRig rig(port_);
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());

  auto ok = rig.operate(ControlRelayOutputBlock(ControlCode::LATCH_ON), 3);
  ASSERT_TRUE(ok.called);
  EXPECT_EQ(ok.summary, TaskCompletion::SUCCESS);
  ASSERT_EQ(ok.points.size(), 1u);
  EXPECT_EQ(ok.points[0].state, CommandPointState::SUCCESS);
  EXPECT_EQ(ok.points[0].status, CommandStatus::SUCCESS);
  EXPECT_TRUE(sim->wait_for(st("command") + "func=DIRECT_OPERATE kind=crob index=3 code=LATCH_ON"));

  auto ao = rig.operate(AnalogOutputInt32(250), 1);
  EXPECT_EQ(ao.summary, TaskCompletion::SUCCESS);
  EXPECT_EQ(ao.points.at(0).status, CommandStatus::SUCCESS);
  EXPECT_TRUE(sim->wait_for(st("command") + "func=DIRECT_OPERATE kind=ao index=1 variation=1 value=250"));

  sim->send(at("answer bo 2 LOCAL"));
  // Wait for the acknowledgement before operating: the command travels over another connection
  // than the simulator's instructions and could otherwise overtake them.
  ASSERT_TRUE(sim->wait_for("^ok answer"));
  auto refused = rig.operate(ControlRelayOutputBlock(ControlCode::LATCH_OFF), 2);
  // The summary tells whether the exchange with the outstation completed, and it did. The refusal
  // is found in the point's status, so a caller has to check both.
  EXPECT_EQ(refused.summary, TaskCompletion::SUCCESS);
  EXPECT_EQ(refused.points.at(0).state, CommandPointState::SUCCESS);
  EXPECT_EQ(refused.points.at(0).status, CommandStatus::LOCAL);

  sim->send(at("fault silent 1"));
  ASSERT_TRUE(sim->wait_for("^ok fault"));
  auto silent = rig.operate(ControlRelayOutputBlock(ControlCode::LATCH_ON), 4);
  ASSERT_TRUE(silent.called);
  EXPECT_EQ(silent.summary, TaskCompletion::FAILURE_RESPONSE_TIMEOUT);
  // With no response, the point keeps its initial state and an undefined status: nothing is
  // claimed about whether the outstation acted on the command.
  EXPECT_EQ(silent.points.at(0).state, CommandPointState::INIT);
  EXPECT_EQ(silent.points.at(0).status, CommandStatus::UNDEFINED);
  EXPECT_FALSE(rig.recorder->wrong_thread());
}

// The sequence number of a request line of the simulator.
int seq_of(const std::optional<std::string>& line) {
  if (!line) return -1;
  const auto at = line->find(" seq=");
  // The 5 skips " seq=", and `stoi` stops at the first character that is no digit: " seq=12
  // func=SELECT" gives 12. A missing line or field gives -1, which is no valid sequence number.
  return at == std::string::npos ? -1 : std::stoi(line->substr(at + 5));
}

TEST_F(MasterE2E, SelectBeforeOperateAndDirectOperateWithoutAnswer) {
  MasterRig rig(port_);
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());

  const auto trip = rig.operate(ControlRelayOutputBlock(ControlCode::TRIP_PULSE_ON, 1, 1000, 0), TRIP_CLOSE_OUTPUT,
                                OperateType::SELECT_BEFORE_OPERATE);
  EXPECT_EQ(trip.summary, TaskCompletion::SUCCESS);
  ASSERT_EQ(trip.points.size(), 1u);
  EXPECT_EQ(trip.points[0].state, CommandPointState::SUCCESS);
  EXPECT_EQ(trip.points[0].status, CommandStatus::SUCCESS);
  const int select_seq = seq_of(sim->wait_for(st("request") + "seq=[0-9]+ func=SELECT"));
  const int operate_seq = seq_of(sim->wait_for(st("request") + "seq=[0-9]+ func=OPERATE"));
  // Application sequence numbers have four bits, so a SELECT with 15 is followed by an OPERATE
  // with 0. If neither line was found, both are -1 and the check still fails, as (-1 + 1) % 16 is
  // 0.
  EXPECT_EQ(operate_seq, (select_seq + 1) % 16);
  EXPECT_TRUE(sim->wait_for(st("command") + "func=OPERATE kind=crob index=7 code=TRIP_PULSE_ON count=1 on=1000 off=0 "
                                            "value=0 status=SUCCESS"));

  const auto latch = rig.operate(ControlRelayOutputBlock(ControlCode::LATCH_ON), TRIP_CLOSE_OUTPUT,
                                 OperateType::SELECT_BEFORE_OPERATE);
  EXPECT_EQ(latch.summary, TaskCompletion::SUCCESS);
  // The outstation refuses the latch at the select step, and the point state names that step. As
  // with a refused direct operate, the summary stays SUCCESS because the exchange itself worked.
  EXPECT_EQ(latch.points.at(0).state, CommandPointState::SELECT_FAIL);
  EXPECT_EQ(latch.points.at(0).status, CommandStatus::NOT_SUPPORTED);

  const auto setpoint = rig.operate(AnalogOutputFloat32(12.5f), 3, OperateType::DIRECT_OPERATE_NO_ACK);
  // No response is asked for, so success says nothing about the outstation having acted; the
  // simulator's command line below is the evidence for that.
  EXPECT_EQ(setpoint.summary, TaskCompletion::SUCCESS);
  EXPECT_TRUE(sim->wait_for(st("command") + "func=DIRECT_OPERATE_NR kind=ao index=3 variation=3 value=12.5 "
                                            "status=SUCCESS type=float"));
  // Looks at the transcript without waiting. That is enough because the setpoint, issued after the
  // latch had finished, has already been logged: an OPERATE for the latch would stand before it.
  EXPECT_FALSE(sim->seen(st("command") + "func=OPERATE kind=crob index=7 code=LATCH_ON"))
      << "a refused select is followed by no OPERATE";
  EXPECT_FALSE(rig.recorder->wrong_thread());
}

TEST_F(MasterE2E, CommandsFailAtOnceOnTheWorkerThreadWhileOffline) {
  MasterRig rig(port_);  // not enabled: no link
  auto out = rig.operate(AnalogOutputInt32(5), 1, 1000ms);
  ASSERT_TRUE(out.called);
  EXPECT_EQ(out.summary, TaskCompletion::FAILURE_NO_COMMS);
  EXPECT_EQ(out.points.at(0).state, CommandPointState::INIT);
  EXPECT_EQ(out.points.at(0).status, CommandStatus::UNDEFINED);
  // Even a command that fails for want of a link reports through the worker thread, not from
  // inside `DirectOperate`.
  EXPECT_FALSE(rig.recorder->wrong_thread());
}

TEST_F(MasterE2E, OutstationClosingAndRestartingIsPolledAgain) {
  MasterRig rig(port_);
  // Also provides the traffic for the restart below: a poll every 200 ms brings the response in
  // which the restart shows.
  auto scan = rig.master->AddClassScan(ClassField(ClassField::CLASS_1), TimeDuration::Milliseconds(200));
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  // Lets the first start-up finish before the connection is dropped, and gets its
  // ENABLE_UNSOLICITED out of the way of the later wait for another one.
  ASSERT_TRUE(sim->wait_for(st("request") + "seq=3 func=ENABLE_UNSOLICITED"));

  sim->send(at("drop"));
  ASSERT_TRUE(sim->wait_for(st("disconnected")));
  ASSERT_TRUE(sim->wait_for(st("connected"), 3000ms)) << "the channel reconnects";
  auto& r = *rig.recorder;
  ASSERT_TRUE(r.wait([&] { return r.states.size() >= 5; }));
  r.read([&] {
    EXPECT_EQ(r.states, (std::vector<ChannelState>{ChannelState::OPENING, ChannelState::OPEN, ChannelState::CLOSED,
                                                   ChannelState::OPENING, ChannelState::OPEN}));
    return 0;
  });

  // A restarted device shows it in its next response: the master clears the indication and polls
  // everything again.
  sim->send(at("restart"));
  ASSERT_TRUE(sim->wait_for(st("request") + "seq=[0-9]+ func=WRITE headers=g80v1")) << sim->transcript();
  // The count includes the poll of the first start-up, hence 2.
  ASSERT_TRUE(rig.integrity_done(2));
  ASSERT_TRUE(sim->wait_for(st("request") + "seq=[0-9]+ func=ENABLE_UNSOLICITED"));
  int disables = 0;
  const std::regex disable(st("request") + "seq=[0-9]+ func=DISABLE_UNSOLICITED");
  // The transcript holds the lines of every station so far; the station in the pattern leaves this
  // test's own. It is searched from the beginning, so the first start-up's request is the one
  // expected match.
  for (const auto& line : sim->lines()) disables += std::regex_search(line, disable);
  EXPECT_EQ(disables, 1) << "disable-unsolicited is only sent at the first start-up";
}

TEST_F(MasterE2E, GarbageAndBadCrcsOnTheLinkAreSurvived) {
  // Unsolicited reporting stays off so that each fault spoils a solicited response.
  auto config = MasterRig::fast_config();
  config.master.unsolClassMask = ClassField::None();
  MasterRig rig(port_, config);
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  auto scan = rig.master->AddClassScan(ClassField::AllClasses(), TimeDuration::Minutes(1));
  ASSERT_TRUE(rig.recorder->wait([&] { return rig.recorder->tasks.size() >= 4; }));

  for (const char* fault : {"garbage:40", "badcrc", "badseq", "truncate"}) {
    SCOPED_TRACE(fault);
    sim->send(at(std::string("fault ") + fault + " 1"));
    ASSERT_TRUE(sim->wait_for("^ok fault"));
    const double value = 1000 + station_ * 10 + static_cast<double>(std::strlen(fault));
    sim->send(at("set ai 4 " + std::to_string(value)));
    ASSERT_TRUE(sim->wait_for("^ok set"));
    // The spoiled answer fails or is lost; a later scan (a retry or a demand) brings the value.
    // A demand while the scan runs is lost, so keep demanding.
    bool arrived = false;
    // Up to 50 rounds of 100 ms, so about five seconds for the master to get over the fault.
    for (int i = 0; i < 50 && !arrived; ++i) {
      scan->Demand();
      arrived = rig.recorder->wait([&] { return rig.recorder->analogs.at(4).value == value; }, 100ms);
    }
    ASSERT_TRUE(arrived) << sim->transcript();
    // Shows that the fault really hit an answer. Five characters tell the four kinds apart and cut
    // off the argument: "garbage:40" is looked for as "garba".
    ASSERT_TRUE(sim->wait_for(st("fault") + "applied kind=" + std::string(fault).substr(0, 5)));
  }
}

TEST_F(MasterE2E, UnsolicitedDataIsDeliveredAndConfirmed) {
  MasterRig rig(port_);
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  // The change has to come after unsolicited reporting is enabled, or the outstation would have no
  // leave to send it by itself.
  ASSERT_TRUE(rig.recorder->wait([&] {
    for (const auto& t : rig.recorder->tasks)
      if (t.type == MasterTaskType::ENABLE_UNSOLICITED) return true;
    return false;
  }));
  sim->send(at("set ai 3 42.5"));
  ASSERT_TRUE(rig.recorder->wait([&] { return rig.recorder->analogs.at(3).value == 42.5; }));
  ASSERT_TRUE(sim->wait_for(st("confirm") + "seq=[0-9]+ uns=1")) << sim->transcript();
  rig.recorder->read([&] {
    // Event objects, not static ones, brought the value: the last header recorded is that of the
    // unsolicited response.
    EXPECT_TRUE(rig.recorder->headers.back().isEventVariation);
    return 0;
  });
}

TEST_F(MasterE2E, DisableStopsTrafficAndClosesTheConnection) {
  MasterRig rig(port_);
  auto scan = rig.master->AddClassScan(ClassField(ClassField::CLASS_1), TimeDuration::Milliseconds(100));
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  rig.master->Disable();
  ASSERT_TRUE(sim->wait_for(st("disconnected"), 2000ms));
  // Taken after the disconnect has been logged, so requests sent before it are not counted. The
  // 400 ms that follow would hold four runs of the 100 ms scan.
  const size_t requests = sim->lines().size();
  std::this_thread::sleep_for(400ms);
  for (size_t i = requests; i < sim->lines().size(); ++i)
    EXPECT_EQ(sim->lines()[i].find(st("request").substr(1)), std::string::npos) << sim->lines()[i];
  auto& r = *rig.recorder;
  r.read([&] {
    EXPECT_EQ(r.states.back(), ChannelState::CLOSED);
    EXPECT_EQ(r.events.back(), "close");
    return 0;
  });
}

TEST_F(MasterE2E, MasterAndChannelReleasedWhileDataArrives) {
  MasterRig rig(port_);
  auto scan = rig.master->AddClassScan(ClassField::AllClasses(), TimeDuration::Milliseconds(10));
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done());
  ASSERT_TRUE(rig.recorder->wait([&] { return rig.recorder->starts > 5; }));
  // The scan, master and channel handles are all given up while the manager lives on, which sets
  // this test apart from the next one, where the manager goes first.
  scan.reset();
  rig.master.reset();
  rig.channel.reset();
  ASSERT_TRUE(sim->wait_for(st("disconnected"), 2000ms)) << "the last handle closes the connection";
  auto& r = *rig.recorder;
  ASSERT_TRUE(r.wait([&] { return !r.states.empty() && r.states.back() == ChannelState::SHUTDOWN; }));
  // Read after SHUTDOWN has been reported; the following 100 ms would fit ten runs of the 10 ms
  // scan.
  const int starts = r.read([&] { return r.starts; });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(r.read([&] { return r.starts; }), starts);
}

TEST_F(MasterE2E, ManagerDestroyedWhileBusyRunsNoCallbackAfterwards) {
  MasterRig rig(port_);
  auto scan = rig.master->AddClassScan(ClassField::AllClasses(), TimeDuration::Milliseconds(5));
  rig.master->Enable();
  ASSERT_TRUE(rig.recorder->wait([&] { return rig.recorder->starts > 3; }));
  // Queues work with callbacks still due, so that the manager is destroyed with commands
  // outstanding as well as a scan running.
  for (int i = 0; i < 20; ++i) rig.master->DirectOperate(AnalogOutputInt32(i), 1, [](const ICommandTaskResult&) {});
  rig.manager.reset();
  // Taken straight after the manager's destructor returns, without any pause: a callback that ran
  // later would change one of the two numbers.
  const auto snapshot =
      rig.recorder->read([&] { return std::make_pair(rig.recorder->starts, rig.recorder->tasks.size()); });
  // Handles outliving the manager are inert.
  scan->Demand();
  rig.master->ScanAllObjects(GroupVariationID(30, 0));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(rig.recorder->read([&] { return std::make_pair(rig.recorder->starts, rig.recorder->tasks.size()); }),
            snapshot);
  ASSERT_TRUE(sim->wait_for(st("disconnected"), 2000ms));
}

// Keeps the events of each fragment and releases its confirm from a thread of its own after
// `delay`, as a handler that commits them to disk first does.
class DelayedReleaseHandler final : public ISOEHandler {
 public:
  DelayedReleaseHandler(std::shared_ptr<Recorder> r, std::chrono::milliseconds delay)
      : r_(std::move(r)), delay_(delay), thread_([this] { run(); }) {}
  ~DelayedReleaseHandler() override {
    {
      // The flag changes under the mutex, so `run()` cannot check it, miss the change and then
      // sleep through the notification.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    // The thread uses the other members, so it has to end before they are destroyed. Entries still
    // queued at that point go with the deque, unreleased.
    thread_.join();
  }
  bool HoldsConfirms() const override { return true; }
  void OnEvents(const EventBatch& batch, std::shared_ptr<IConfirmHold> hold) override {
    {
      std::lock_guard lock(mutex_);
      // The records are copied, as they are used after this call has returned. The delay is the
      // same for all entries, so the queue stays ordered by due time and its front is the next to
      // release.
      pending_.push_back(
          {std::chrono::steady_clock::now() + delay_, {batch.records.begin(), batch.records.end()}, std::move(hold)});
    }
    cv_.notify_one();
  }

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::vector<EventRecord> records;
    std::shared_ptr<IConfirmHold> hold;
  };
  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (pending_.empty()) {
        cv_.wait(lock);
        continue;
      }
      // Anything but a timeout means a notification or a spurious wake-up, so the loop starts over
      // and checks `stop_`. The due time is absolute: an entry due after 20 ms and disturbed after
      // 5 is still released at 20, not 25.
      if (cv_.wait_until(lock, pending_.front().due) != std::cv_status::timeout) continue;
      auto next = std::move(pending_.front());
      pending_.pop_front();
      // The entry has been moved out, so the lock can go: the worker thread may queue further
      // batches in `OnEvents` while this one is recorded and released.
      lock.unlock();
      r_->update([&] { r_->records.insert(r_->records.end(), next.records.begin(), next.records.end()); });
      // Released after the records are stored, so a confirm goes out only for events already kept.
      // The callback captures the recorder and not `this`, as it may run once the handler is gone.
      next.hold->Release([r = r_](bool sent) { r->update([&] { r->events.push_back(sent ? "sent" : "unsent"); }); });
      lock.lock();
    }
  }

  std::shared_ptr<Recorder> r_;
  const std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Pending> pending_;
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is ready
};

// Confirms released 20 ms late from another thread: every event, unsolicited and polled, arrives
// once, and each release hears its confirm sent.
TEST_F(MasterE2E, ConfirmsHeldUntilAnotherThreadReleasesThemLoseAndRepeatNoEvent) {
  MasterRig rig(port_, MasterRig::fast_config(), MasterRig::fast_retry(), [](std::shared_ptr<Recorder> r) {
    return std::make_shared<DelayedReleaseHandler>(std::move(r), 20ms);
  });
  rig.master->Enable();
  auto& r = *rig.recorder;
  ASSERT_TRUE(r.wait([&] {
    for (const auto& t : r.tasks)
      if (t.type == MasterTaskType::ENABLE_UNSOLICITED) return true;
    return false;
  }));
  constexpr int UNSOLICITED = 30;
  constexpr int POLLED = 10;
  // Spread out, so that they leave in several fragments, each waiting for the one before.
  for (int v = 1; v <= UNSOLICITED; ++v) {
    sim->send(at("set ai 3 " + std::to_string(v)));
    std::this_thread::sleep_for(3ms);
  }
  ASSERT_TRUE(sim->wait_for("^ok set kind=ai index=3 value=" + std::to_string(UNSOLICITED)));
  auto values_of_ai3 = [&] {
    // Counts arrivals per value, so a repeated event shows as 2. It reads the records without
    // locking and is therefore called only inside `wait` or `read`.
    std::map<int, int> seen;
    for (const auto& rec : r.records)
      if (rec.kind == PointKind::ANALOG && rec.index == 3) ++seen[static_cast<int>(rec.value)];
    return seen;
  };
  ASSERT_TRUE(r.wait([&] { return values_of_ai3().count(UNSOLICITED) == 1; })) << sim->transcript();
  // With unsolicited reporting off, the values 101 to 110 stay in the outstation until the class
  // scan fetches them, which tests the confirm of a polled response as well.
  sim->send(at("unsolicited off"));
  ASSERT_TRUE(sim->wait_for("^ok unsolicited off"));
  for (int v = 101; v <= 100 + POLLED; ++v) sim->send(at("set ai 3 " + std::to_string(v)));
  ASSERT_TRUE(sim->wait_for("^ok set kind=ai index=3 value=" + std::to_string(100 + POLLED)));
  rig.master->ScanClasses(ClassField(ClassField::CLASS_1));
  ASSERT_TRUE(r.wait([&] { return values_of_ai3().count(100 + POLLED) == 1; })) << sim->transcript();
  ASSERT_TRUE(sim->wait_for(st("confirm") + "seq=[0-9]+ uns=0")) << sim->transcript();

  // Every release heard of before the counts are read.
  ASSERT_TRUE(r.wait([&] {
    // Matches the confirms heard as sent against the number the master says it held. The second
    // condition keeps 0 == 0 from passing when no confirm was held at all.
    return std::count(r.events.begin(), r.events.end(), "sent") ==
               static_cast<long>(rig.master->GetStatistics().numHeldConfirms) &&
           rig.master->GetStatistics().numHeldConfirms > 0;
  }));
  r.read([&] {
    std::map<int, int> expected;
    for (int v = 1; v <= UNSOLICITED; ++v) expected[v] = 1;
    for (int v = 101; v <= 100 + POLLED; ++v) expected[v] = 1;
    // Compares whole maps: a lost event is a missing key, a repeated one a count of 2, and either
    // makes them differ.
    EXPECT_EQ(values_of_ai3(), expected);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "unsent"), 0);
    return 0;
  });
  // The outstation did not give up waiting for a confirm at any time, so the delay stayed within
  // its limit.
  EXPECT_FALSE(sim->seen(st("timeout") + "confirm")) << sim->transcript();
}

using test_support::free_port;

TEST(MasterE2EAlone, OutstationAbsentAtStartThenAppearing) {
  const uint16_t port = free_port();
  MasterRig rig(port);
  rig.master->Enable();
  std::this_thread::sleep_for(300ms);  // a few failed attempts
  // Failed attempts are not reported one by one: the channel stays in OPENING and the listener
  // hears of it once.
  EXPECT_EQ(rig.recorder->read([&] { return rig.recorder->states; }), std::vector<ChannelState>{ChannelState::OPENING});
  sim_harness::SimProcess sim({"--port", std::to_string(port)});
  ASSERT_TRUE(sim.wait_for("^ready"));
  ASSERT_TRUE(rig.integrity_done()) << sim.transcript();
  EXPECT_DOUBLE_EQ(rig.recorder->read([&] { return rig.recorder->analogs.at(0).value; }), 100.5);
}

TEST(MasterE2EAlone, MultiFragmentResponseIsConfirmedFragmentByFragment) {
  // 100 points of each kind do not fit into 512 bytes, which forces the integrity response into
  // several fragments.
  sim_harness::SimProcess sim({"--points", "100", "--max-fragment", "512"});
  ASSERT_TRUE(sim.wait_for("^ready"));
  MasterRig rig(sim.port(0));
  rig.master->Enable();
  ASSERT_TRUE(rig.integrity_done()) << sim.transcript();
  ASSERT_TRUE(sim.wait_for("^response station=0 solicited seq=2 fir=1 fin=0 con=1"));
  // The confirm repeats the sequence number of the fragment it answers, 2, and the next fragment
  // carries 3. Numbers 0 and 1 went to the two start-up requests before the poll.
  ASSERT_TRUE(sim.wait_for("^confirm station=0 seq=2 uns=0"));
  ASSERT_TRUE(sim.wait_for("^response station=0 solicited seq=3 fir=0"));
  auto& r = *rig.recorder;
  r.read([&] {
    EXPECT_EQ(r.analogs.size(), 100u);
    EXPECT_DOUBLE_EQ(r.analogs.at(99).value, 199);
    EXPECT_EQ(r.ti.size(), 100u);
    EXPECT_GT(r.starts, 2) << "one Start..End per fragment";
    EXPECT_EQ(r.starts, r.ends);
    return 0;
  });
}

}  // namespace
}  // namespace dnp3::e2e
