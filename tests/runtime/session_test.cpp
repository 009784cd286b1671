// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "session_fixture.h"

namespace dnp3::session_test {
namespace {

// main.pcap, packets 4 to 27: the captured master's start-up against the captured outstation,
// with an all-classes scan and a class 1 scan added before the link came up.
TEST(MasterSession, StartUpMatchesTheCapturedStartUpByteForByte) {
  SessionHarness h;
  for (const auto classes : {ClassField::AllClasses(), ClassField(ClassField::CLASS_1)}) {
    auto scan = make_class_read_task(classes, TaskConfig::Default());
    scan->period = 60000;
    h.session.add_recurring(scan, 0);
  }
  h.session.on_link_up(0);

  struct Step {
    std::vector<std::string> outstation;  // frames received, in wire order
    std::string master;                   // the frame the master sends next
  };
  const std::vector<Step> steps = {
      {{}, "05 64 11 C4 0A 00 01 00 06 15 C0 C0 15 3C 02 06 3C 03 06 3C 04 06 1A 55"},
      {{"05 64 0A 44 01 00 0A 00 6E 25 C0 F0 82 80 00 6B 7D"}, "05 64 08 C4 0A 00 01 00 FC 42 C1 D0 00 A3 50"},
      {{"05 64 0A 44 01 00 0A 00 6E 25 C1 C0 81 80 00 B5 D0"},
       "05 64 0E C4 0A 00 01 00 25 29 C2 C1 02 50 01 00 07 07 00 C5 AF"},
      {{"05 64 0A 44 01 00 0A 00 6E 25 C2 C1 81 00 00 78 6C"},
       "05 64 14 C4 0A 00 01 00 8F ED C3 C2 01 3C 02 06 3C 03 06 3C 04 06 3C 01 06 42 9E"},
      {{"0564FF4401000A005AEB43C28100000102000004018101810101784001000509150302000009014181C1014179B681C101411401000004"
        "01E803000001E95BF303000001EA03000001EB03000001EC033AFD00001405000509ED030000EE030000EFD2FD030000F0030000F10300"
        "001501000004226301D007000001D107000001D207000001E7B4D307000001D4070000150500050901D546C907000000E8665E6F0101D6"
        "07000000E88B17665E6F0101D707000000E8665E6F010184CED807000000E8665E6F0101D9070000001AC4E8665E6F011E050000040100"
        "00C94201944E0000CB42010000CD42010000CF420100CDC000D1421E010005090169000000016A008E070000016B000000016C00000001"
        "6D0000398F000A0200000981018101BB10",
        "0564BB4401000A004908848101810181012801000004010000007D3600010A0000000114000000011E0000005174012800000028030005"
        "0901000048420179E7000070420100008C42010000A04201007DA200B442320400000900E8665E6F010A00606C000002E8EB665E6F0114"
        "00000002D0EF6C35665E6F011E00000002B8F3665E6F01287B8F00000002A0F7665E6F013200000002889548FB665E6F013C0000000270"
        "FF665E6F0130DA46000000025803675E6F015000000002B1574007675E6F015A00000002280B675E6FDF960164000000025B82"},
       "05 64 11 C4 0A 00 01 00 06 15 C4 C3 14 3C 02 06 3C 03 06 3C 04 06 FD C9"},
      {{"05 64 0A 44 01 00 0A 00 6E 25 C5 C3 81 00 00 C3 4D"},
       "05 64 14 C4 0A 00 01 00 8F ED C5 C4 01 3C 02 06 3C 03 06 3C 04 06 3C 01 06 4B 31"},
  };
  Millis now = 0;
  for (const auto& step : steps) {
    now += 10;
    for (const auto& frame : step.outstation) h.rx(frame, now);
    EXPECT_EQ(h.out.take(), std::vector<std::string>{to_hex(hex(step.master))});
  }
  // The integrity response: one fragment in two frames, delivered as one Start..End.
  EXPECT_EQ(h.soe->starts, 1);
  EXPECT_EQ(h.soe->ends, 1);
  EXPECT_DOUBLE_EQ(h.soe->analogs.at(3).value, 103.5);
  EXPECT_DOUBLE_EQ(h.soe->analogs.at(7).value, 107);
  EXPECT_EQ(h.soe->binaries.at(1).flags.value, 0x81);
  EXPECT_EQ(h.app->completed.size(), 4u);
  for (const auto& info : h.app->completed) EXPECT_EQ(info.result, TaskCompletion::SUCCESS);
}

// Masters started together spread their scans: a scan added with a first-run delay waits for it,
// whenever the link comes up, while the start-up integrity poll runs at link-up; later runs follow
// each success by the period.
TEST(MasterSession, ScanWithFirstRunDelayWaitsForItWhileTheIntegrityPollRunsAtLinkUp) {
  auto config = no_startup_config();
  config.master.startupIntegrityClassMask = ClassField::AllClasses();
  SessionHarness h(config);
  auto scan = make_class_read_task(ClassField(ClassField::CLASS_1), TaskConfig::Default());
  scan->period = 20000;
  h.session.add_recurring(scan, 0, 7000);
  h.session.on_link_up(100);
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C0 01 3C 02 06 3C 03 06 3C 04 06 3C 01 06");
  h.rx(outstation_frame("C0 81 00 00"), 150);

  h.advance(6999);
  EXPECT_TRUE(h.out.take().empty()) << "the scan ran before its delay";
  h.advance(7000);
  sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C1 01 3C 02 06");
  h.rx(outstation_frame("C1 81 00 00"), 7010);

  h.advance(27009);
  EXPECT_TRUE(h.out.take().empty());
  h.advance(27010);
  sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C2 01 3C 02 06");
}

// A scan re-timed while running is removed and replaced: the old one never runs again, the new one
// runs on its own period from when it was added.
TEST(MasterSession, ARemovedScanStopsAndItsReplacementKeepsItsOwnPeriod) {
  SessionHarness h(no_startup_config());
  auto old_scan = make_class_read_task(ClassField(ClassField::CLASS_1), TaskConfig::Default());
  old_scan->period = 20000;
  h.session.add_recurring(old_scan, 0, 20000);
  h.session.on_link_up(0);
  EXPECT_TRUE(h.out.take().empty());
  h.advance(20000);
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C0 01 3C 02 06");
  h.rx(outstation_frame("C0 81 00 00"), 20010);

  h.session.remove_recurring(old_scan.get());
  auto new_scan = make_class_read_task(ClassField(ClassField::CLASS_2), TaskConfig::Default());
  new_scan->period = 5000;
  h.session.add_recurring(new_scan, 20010, 5000);
  // Each run 5 s after the last success; the class 1 scan's next run (40010) never comes.
  const std::pair<Millis, const char*> runs[] = {
      {25010, "C1 01 3C 03 06"}, {30020, "C2 01 3C 03 06"}, {35030, "C3 01 3C 03 06"}, {40040, "C4 01 3C 03 06"}};
  for (const auto& [at, apdu] : runs) {
    h.advance(at - 1);
    EXPECT_TRUE(h.out.take().empty()) << "before " << at;
    h.advance(at);
    sent = h.out.take();
    ASSERT_EQ(sent.size(), 1u) << at;
    EXPECT_EQ(apdu_of(sent[0]), apdu);
    h.rx(outstation_frame(std::string(apdu).substr(0, 2) + " 81 00 00"), at + 10);
  }
}

// The captured outstation's start-up race: the integrity poll gets no answer in time, its late
// answer carries a stale sequence number and is ignored, and the poll is retried after 5 s.
TEST(MasterSession, LateResponseAfterTimeoutIsIgnoredAndTheTaskRetried) {
  auto config = capture_config();
  config.master.disableUnsolOnStartup = false;
  config.master.unsolClassMask = ClassField::None();
  SessionHarness h(config);
  h.session.on_link_up(0);
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C0 01 3C 02 06 3C 03 06 3C 04 06 3C 01 06");

  h.advance(2000);
  EXPECT_EQ(h.app->completed.back().result, TaskCompletion::FAILURE_RESPONSE_TIMEOUT);
  h.rx(outstation_frame("C0 81 00 00 1E 01 00 00 00 01 2A 00 00 00"), 5000);
  EXPECT_EQ(h.soe->starts, 0) << "a late answer is not delivered";
  EXPECT_TRUE(h.out.take().empty());

  h.advance(6999);
  EXPECT_TRUE(h.out.take().empty());
  h.advance(7000);
  sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C1 01 3C 02 06 3C 03 06 3C 04 06 3C 01 06");
  h.rx(outstation_frame("C1 81 00 00 1E 01 00 00 00 01 2A 00 00 00"), 7010);
  EXPECT_EQ(h.soe->starts, 1);
  EXPECT_DOUBLE_EQ(h.soe->analogs.at(0).value, 42);
  EXPECT_EQ(h.app->completed.back().result, TaskCompletion::SUCCESS);
}

struct CommandCase {
  const char* name;
  const char* response;  // APDU, or empty for no answer
  TaskCompletion summary;
  CommandPointState state;
  CommandStatus status;
};

TEST(MasterSession, DirectOperateOutcomes) {
  const std::vector<CommandCase> cases = {
      {"echo", "C0 81 00 00 0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00", TaskCompletion::SUCCESS,
       CommandPointState::SUCCESS, CommandStatus::SUCCESS},
      {"refused", "C0 81 00 00 0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 04", TaskCompletion::SUCCESS,
       CommandPointState::SUCCESS, CommandStatus::NOT_SUPPORTED},
      {"changed echo", "C0 81 00 00 0C 01 28 01 00 03 00 03 01 C8 00 00 00 64 00 00 00 00", TaskCompletion::SUCCESS,
       CommandPointState::OPERATE_FAIL, CommandStatus::UNDEFINED},
      {"no echo", "C0 81 00 01", TaskCompletion::SUCCESS, CommandPointState::INIT, CommandStatus::UNDEFINED},
      {"two fragments", "80 81 00 00", TaskCompletion::FAILURE_BAD_RESPONSE, CommandPointState::INIT,
       CommandStatus::UNDEFINED},
      {"no answer", "", TaskCompletion::FAILURE_RESPONSE_TIMEOUT, CommandPointState::INIT, CommandStatus::UNDEFINED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h(no_startup_config());
    h.session.on_link_up(0);
    CommandOutcome outcome;
    h.session.submit(
        make_direct_operate_task(ControlRelayOutputBlock(ControlCode::LATCH_ON), 3,
                                 IndexQualifierMode::always_two_bytes, record_into(outcome), TaskConfig::Default()),
        0);
    const auto sent = h.out.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(apdu_of(sent[0]), "C0 05 0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00");
    if (*c.response) h.rx(outstation_frame(c.response), 100);
    else h.advance(2000);
    ASSERT_TRUE(outcome.called);
    EXPECT_EQ(outcome.summary, c.summary);
    ASSERT_EQ(outcome.points.size(), 1u);
    EXPECT_EQ(outcome.points[0].index, 3);
    EXPECT_EQ(outcome.points[0].state, c.state);
    EXPECT_EQ(outcome.points[0].status, c.status);
  }
}

TEST(MasterSession, OneShotTasksFailAtOnceWhileOfflineAndWhenTheLinkDrops) {
  SessionHarness h(no_startup_config());
  CommandOutcome offline;
  h.session.submit(make_direct_operate_task(AnalogOutputInt32(250), 1, IndexQualifierMode::always_two_bytes,
                                            record_into(offline), TaskConfig::Default()),
                   0);
  ASSERT_TRUE(offline.called);
  EXPECT_EQ(offline.summary, TaskCompletion::FAILURE_NO_COMMS);
  ASSERT_EQ(offline.points.size(), 1u);
  EXPECT_EQ(offline.points[0].state, CommandPointState::INIT);
  EXPECT_TRUE(h.out.take().empty());

  h.session.on_link_up(0);
  CommandOutcome running;
  CommandOutcome queued;
  for (auto* o : {&running, &queued})
    h.session.submit(make_direct_operate_task(AnalogOutputInt32(250), 1, IndexQualifierMode::always_two_bytes,
                                              record_into(*o), TaskConfig::Default()),
                     0);
  EXPECT_EQ(apdu_of(h.out.take().at(0)), "C0 05 29 01 28 01 00 01 00 FA 00 00 00 00");
  h.session.on_link_down(100);
  EXPECT_EQ(running.summary, TaskCompletion::FAILURE_NO_COMMS);
  EXPECT_EQ(queued.summary, TaskCompletion::FAILURE_NO_COMMS);
  EXPECT_TRUE(queued.called);
}

TEST(MasterSession, QueuedOneShotFailsWithStartTimeout) {
  SessionHarness h(no_startup_config());
  h.session.on_link_up(0);
  // The first command gets no answer for 2 s while the second waits behind it.
  CommandOutcome first, second;
  h.session.submit(make_direct_operate_task(AnalogOutputInt32(1), 1, IndexQualifierMode::always_two_bytes,
                                            record_into(first), TaskConfig::Default()),
                   0);
  h.session.submit(make_direct_operate_task(AnalogOutputInt32(2), 1, IndexQualifierMode::always_two_bytes,
                                            record_into(second), TaskConfig::Default()),
                   0);
  h.advance(1999);
  EXPECT_FALSE(first.called);
  h.advance(2000);
  EXPECT_EQ(first.summary, TaskCompletion::FAILURE_RESPONSE_TIMEOUT);
  EXPECT_FALSE(second.called) << "the second starts when the first ends";
  h.advance(4000);
  EXPECT_EQ(second.summary, TaskCompletion::FAILURE_RESPONSE_TIMEOUT);
}

TEST(MasterSession, UnsolicitedDataIsDeliveredAndConfirmedOnlyWhenItParses) {
  SessionHarness h(no_startup_config());
  h.session.on_link_up(0);
  // g32v1 event for analog 3 = 42, CON UNS seq 3.
  h.rx(outstation_frame("F3 82 00 00 20 01 28 01 00 03 00 01 2A 00 00 00"), 10);
  EXPECT_EQ(h.soe->analogs.at(3).value, 42);
  ASSERT_TRUE(h.soe->headers.back().isEventVariation);
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "D3 00");

  // The same with its last object byte missing: nothing delivered, no confirm.
  h.rx(outstation_frame("F4 82 00 00 20 01 28 01 00 04 00 01 2A 00 00"), 20);
  EXPECT_EQ(h.soe->analogs.count(4), 0u);
  EXPECT_TRUE(h.out.take().empty());
  // UNS clear on an unsolicited function: ignored.
  h.rx(outstation_frame("E5 82 00 00 20 01 28 01 00 05 00 01 2A 00 00 00"), 30);
  EXPECT_EQ(h.soe->analogs.count(5), 0u);
}

// Event records reach the handler once per accepted fragment, after its End(), with what the
// fragment's header says of them; the overflow indication once per rise.
TEST(MasterSession, EventRecordsPerAcceptedFragment) {
  SessionHarness h(no_startup_config());
  h.session.on_link_up(0);
  auto& batches = h.soe->batches;
  // Unsolicited, seq 1: analog 3 = 42 twice in one header.
  h.rx(outstation_frame("F1 82 00 00 20 01 28 02 00 03 00 01 2A 00 00 00 03 00 01 2B 00 00 00"), 10);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(batches[0].unsolicited);
  EXPECT_FALSE(batches[0].overflow);
  EXPECT_EQ(batches[0].ends_before, 1);
  ASSERT_EQ(batches[0].records.size(), 2u);
  EXPECT_EQ(batches[0].records[1].value, 43);
  EXPECT_TRUE(batches[0].records[1].unsolicited);
  // Its repetition is confirmed again but not delivered again; a truncated one is not delivered.
  h.rx(outstation_frame("F1 82 00 00 20 01 28 02 00 03 00 01 2A 00 00 00 03 00 01 2B 00 00 00"), 20);
  h.rx(outstation_frame("F2 82 00 08 20 01 28 01 00 04 00 01 2A 00 00"), 30);
  EXPECT_EQ(batches.size(), 1u);

  // A solicited response with IIN1.4 and IIN2.3: unsynchronized time, and the overflow.
  h.session.submit(make_class_read_task(ClassField(ClassField::CLASS_1), TaskConfig::Default()), 100);
  h.rx(outstation_frame("C0 81 10 08 02 02 17 01 05 81 00 80 6E 87 74 01"), 110);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_FALSE(batches[1].unsolicited);
  EXPECT_TRUE(batches[1].overflow);
  ASSERT_EQ(batches[1].records.size(), 1u);
  EXPECT_EQ(batches[1].records[0].time, 1600000000000u);
  EXPECT_EQ(batches[1].records[0].timeQuality, EventTimeQuality::UNSYNCHRONIZED);

  // The bit stays up: no news. It falls and rises again: news, even without any event.
  h.rx(outstation_frame("F3 82 00 08"), 200);
  EXPECT_EQ(batches.size(), 2u);
  h.rx(outstation_frame("F4 82 00 00"), 210);
  h.rx(outstation_frame("F5 82 00 08"), 220);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_TRUE(batches[2].overflow);
  EXPECT_TRUE(batches[2].records.empty());
}

TEST(MasterSession, MultiFragmentResponseIsConfirmedAndDeliveredPerFragment) {
  SessionHarness h(no_startup_config());
  h.session.on_link_up(0);
  h.session.submit(make_all_objects_read_task(GroupVariationID(30, 1), TaskConfig::Default()), 0);
  EXPECT_EQ(apdu_of(h.out.take().at(0)), "C0 01 1E 01 06");

  h.rx(outstation_frame("A0 81 00 00 1E 01 00 00 00 01 0A 00 00 00", 0), 100);  // FIR CON, seq 0
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C0 00");
  EXPECT_TRUE(h.app->completed.empty());
  h.advance(2050);  // the response timer restarted with the fragment: no timeout yet
  EXPECT_TRUE(h.app->completed.empty());

  h.rx(outstation_frame("41 81 00 00 1E 01 00 01 01 01 0B 00 00 00", 1), 2100);  // FIN, seq 1
  EXPECT_EQ(h.soe->starts, 2);
  EXPECT_EQ(h.soe->ends, 2);
  EXPECT_EQ(h.soe->analogs.at(1).value, 11);
  ASSERT_EQ(h.app->completed.size(), 1u);
  EXPECT_EQ(h.app->completed[0].result, TaskCompletion::SUCCESS);
  EXPECT_TRUE(h.out.take().empty()) << "no confirm without CON";
}

TEST(MasterSession, RestartAfterReconnectClearsTheIndicationAndPollsAgainWithoutDisablingUnsolicited) {
  auto config = capture_config();
  SessionHarness h(config);
  h.session.on_link_up(0);
  const std::vector<const char*> startup = {"C0 81 00 00", "C1 81 00 00", "C2 81 00 00"};
  for (size_t i = 0; i < startup.size(); ++i) h.rx(outstation_frame(startup[i]), static_cast<Millis>(10 * (i + 1)));
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(apdu_of(sent[2]).substr(0, 5), "C2 14");  // enable unsolicited

  h.session.on_link_down(1000);
  h.session.on_link_up(2000);
  EXPECT_TRUE(h.out.take().empty()) << "start-up tasks that succeeded are not repeated";
  h.rx(outstation_frame("F0 82 80 00"), 2010);  // the restarted outstation's null unsolicited
  sent = h.out.take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(apdu_of(sent[0]), "D0 00");
  EXPECT_EQ(apdu_of(sent[1]), "C0 02 50 01 00 07 07 00") << "sequence numbers restart at 0";
  h.rx(outstation_frame("C0 81 00 00"), 2020);
  EXPECT_EQ(apdu_of(h.out.take().at(0)).substr(0, 5), "C1 01");
  h.rx(outstation_frame("C1 81 00 00"), 2030);
  EXPECT_EQ(apdu_of(h.out.take().at(0)).substr(0, 5), "C2 14");
}

TEST(MasterSession, KeepAliveAfterSilenceAndLinkServicesAnswered) {
  SessionHarness h(no_startup_config());
  h.session.on_link_up(0);
  h.advance(59999);
  EXPECT_TRUE(h.out.take().empty());
  h.advance(60000);
  EXPECT_EQ(h.out.take(), std::vector<std::string>{to_hex(hex("05 64 05 C9 0A 00 01 00 FE DA"))});
  h.rx(to_hex(link::encode_frame(link::LinkHeader::link_status(false, 1, 10), {})), 60010);
  h.advance(62000);
  EXPECT_EQ(h.app->events.back(), "keep-alive ok");

  // The outstation asks for our link status: answered with LINK_STATUS (0x8B).
  h.rx(to_hex(link::encode_frame(link::LinkHeader::request_link_status(false, 1, 10), {})), 62010);
  const auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(hex(sent[0])[3], 0x8B);

  // Received traffic postpones the keep-alive; silence then brings it back, and no answer fails it.
  h.advance(121000);
  EXPECT_TRUE(h.out.take().empty());
  h.advance(180000);
  EXPECT_EQ(h.out.take().size(), 1u);
  h.advance(181000);
  EXPECT_EQ(h.app->events.back(), "keep-alive failed");
}

// What the master reports about itself across a connection's life: online only once a valid
// fragment arrived on the current connection; integrity time only from a read with class 0.
TEST(MasterSession, StatisticsFollowConnectionsFragmentsAndFailures) {
  SessionHarness h(no_startup_config());
  const auto& stats = *h.session.stats();
  auto s = stats.snapshot();
  EXPECT_EQ(s.numConnects, 0u);
  EXPECT_FALSE(s.online);
  EXPECT_FALSE(s.lastFragment || s.lastIntegrity || s.lastIIN);

  h.session.on_link_up(0);
  EXPECT_EQ(stats.snapshot().numConnects, 1u);
  EXPECT_FALSE(stats.snapshot().online) << "a connection alone is not online";

  // A class 1 read answered: a valid fragment, but not an integrity read.
  h.session.submit(make_class_read_task(ClassField(ClassField::CLASS_1), TaskConfig::Default()), 0);
  h.out.take();
  h.rx(outstation_frame("C0 81 10 00"), 100);  // IIN1.4 need time: ignored by this master
  s = stats.snapshot();
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.lastFragment, MasterStatistics::Time(std::chrono::milliseconds(100)));
  ASSERT_TRUE(s.lastIIN);
  EXPECT_EQ(s.lastIIN->LSB, 0x10);
  EXPECT_EQ(s.lastIIN->MSB, 0x00);
  EXPECT_FALSE(s.lastIntegrity);

  // An all-classes read answered: an integrity read.
  h.session.submit(make_class_read_task(ClassField::AllClasses(), TaskConfig::Default()), 200);
  h.out.take();
  h.rx(outstation_frame("C1 81 00 00"), 300);
  EXPECT_EQ(stats.snapshot().lastIntegrity, MasterStatistics::Time(std::chrono::milliseconds(300)));

  // A response nobody asked for, a truncated one, a timeout.
  h.rx(outstation_frame("C7 81 00 00"), 400);
  h.session.submit(make_class_read_task(ClassField::AllClasses(), TaskConfig::Default()), 500);
  h.out.take();
  h.rx(outstation_frame("C2 81 00 00 1E 01 00 00 05"), 600);
  h.session.submit(make_class_read_task(ClassField::AllClasses(), TaskConfig::Default()), 700);
  h.advance(3000);
  // An unsolicited fragment.
  h.rx(outstation_frame("F0 82 00 00"), 3100);
  s = stats.snapshot();
  EXPECT_EQ(s.numBadResponses, 2u);
  EXPECT_EQ(s.numResponseTimeouts, 1u);
  EXPECT_EQ(s.numUnsolicited, 1u);
  EXPECT_EQ(s.lastIntegrity, MasterStatistics::Time(std::chrono::milliseconds(300)));
  EXPECT_EQ(s.lastFragment, MasterStatistics::Time(std::chrono::milliseconds(3100)));

  h.session.on_link_down(4000);
  s = stats.snapshot();
  EXPECT_EQ(s.numDisconnects, 1u);
  EXPECT_FALSE(s.online);
  h.session.on_link_up(5000);
  s = stats.snapshot();
  EXPECT_EQ(s.numConnects, 2u);
  EXPECT_FALSE(s.online) << "online again only after a fragment on the new connection";
  EXPECT_TRUE(s.lastFragment) << "the last fragment's time survives the reconnect";
}

// Settings changed while the link is up take effect without a new session: the keep-alive period,
// unsolicited reporting (enabled or disabled at once), the time synchronisation an IIN1.4 asks for,
// and the response timeout of the next request.
TEST(MasterSession, LinkSettingsChangeWhileRunning) {
  SessionHarness h(no_startup_config());
  h.session.on_link_up(0);
  MasterChanges keep_alive;
  keep_alive.keepAliveTimeout = TimeDuration::Seconds(10);
  h.session.reconfigure(keep_alive, 0);
  h.advance(9999);
  EXPECT_TRUE(h.out.take().empty());
  h.advance(10000);
  EXPECT_EQ(h.out.take(), std::vector<std::string>{to_hex(hex("05 64 05 C9 0A 00 01 00 FE DA"))});
  h.rx(to_hex(link::encode_frame(link::LinkHeader::link_status(false, 1, 10), {})), 10010);

  MasterChanges more;
  more.unsolClassMask = ClassField::AllEventClasses();
  more.timeSyncMode = TimeSyncMode::LAN;
  more.responseTimeout = TimeDuration::Milliseconds(500);
  h.session.reconfigure(more, 10020);
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C0 14 3C 02 06 3C 03 06 3C 04 06");
  h.rx(outstation_frame("C0 81 10 00"), 10030);  // IIN1.4: the outstation needs the time
  sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C1 18") << "record current time: the LAN method";
  const size_t done = h.app->completed.size();
  h.advance(10529);
  EXPECT_EQ(h.app->completed.size(), done);
  h.advance(10530);
  ASSERT_EQ(h.app->completed.size(), done + 1);
  EXPECT_EQ(h.app->completed.back().result, TaskCompletion::FAILURE_RESPONSE_TIMEOUT);

  MasterChanges off;
  off.unsolClassMask = ClassField::None();
  h.session.reconfigure(off, 10600);
  sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C2 15 3C 02 06 3C 03 06 3C 04 06");
}

}  // namespace
}  // namespace dnp3::session_test
