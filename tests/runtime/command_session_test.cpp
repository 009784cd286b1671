// SPDX-License-Identifier: Apache-2.0
// Select-before-operate, direct operate without answer and withdrawn commands, on a session driven
// by hand.
#include <gtest/gtest.h>

#include "master/command_task.h"
#include "session_fixture.h"

namespace dnp3::session_test {
namespace {

std::shared_ptr<MasterTask> command(const CommandObject& c, uint16_t index, OperateType type, CommandOutcome& out,
                                    std::shared_ptr<CommandGate> gate = nullptr) {
  return make_command_task(c, index, type, IndexQualifierMode::always_two_bytes, record_into(out),
                           TaskConfig::Default(), std::move(gate));
}

// main.pcap, packets 66 to 70: SELECT of CROB PULSE_ON index 5 (count 1, on and off 500 ms) at
// sequence 14, the outstation's echo, then at once the OPERATE at 15 with the same object.
TEST(CommandSession, SelectThenOperateMatchCapturedBytes) {
  SessionHarness h(no_startup_config());
  h.session.on_link_up(0);
  // Unanswered commands use sequence numbers 0..13 without waiting for anything.
  for (int i = 0; i < 14; ++i) {
    CommandOutcome ignored;
    h.session.submit(command(AnalogOutputInt32(i), 1, OperateType::DIRECT_OPERATE_NO_ACK, ignored), 0);
    EXPECT_EQ(ignored.summary, TaskCompletion::SUCCESS);
  }
  h.out.take();
  // A scan due while the select is out must not come between the select and its operate.
  auto scan = make_class_read_task(ClassField::AllClasses(), TaskConfig::Default());
  scan->period = 60000;

  CommandOutcome outcome;
  h.session.submit(command(ControlRelayOutputBlock(ControlCode::PULSE_ON, 1, 500, 500), 5,
                           OperateType::SELECT_BEFORE_OPERATE, outcome),
                   10);
  h.session.add_recurring(scan, 10);
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "CE 03 0C 01 28 01 00 05 00 01 01 F4 01 00 00 F4 01 00 00 00");

  h.rx(
      "05 64 1C 44 01 00 0A 00 76 36 D2 CE 81 00 00 0C 01 28 01 00 05 00 01 01 F4 01 CC 01 "
      "00 00 F4 01 00 00 00 0E 52",
      20);
  sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "CF 04 0C 01 28 01 00 05 00 01 01 F4 01 00 00 F4 01 00 00 00");
  EXPECT_FALSE(outcome.called);

  h.rx(
      "05 64 1C 44 01 00 0A 00 76 36 D3 CF 81 00 00 0C 01 28 01 00 05 00 01 01 F4 01 58 22 "
      "00 00 F4 01 00 00 00 0E 52",
      30);
  ASSERT_TRUE(outcome.called);
  EXPECT_EQ(outcome.summary, TaskCompletion::SUCCESS);
  ASSERT_EQ(outcome.points.size(), 1u);
  EXPECT_EQ(outcome.points[0].state, CommandPointState::SUCCESS);
  EXPECT_EQ(outcome.points[0].status, CommandStatus::SUCCESS);
  // Only now the scan.
  sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]).substr(3, 2), "01");
}

// Every control code and analog type in every mode: the function code, the sequence numbers and
// the objects on the wire, the OPERATE repeating the SELECT's objects exactly.
TEST(CommandSession, EveryCommandInEveryModeOnTheWire) {
  struct Case {
    CommandObject command;
    uint16_t index;
    const char* objects;
  };
  const std::vector<Case> cases = {
      {ControlRelayOutputBlock(ControlCode::LATCH_ON), 3, "0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00"},
      {ControlRelayOutputBlock(ControlCode::LATCH_OFF), 0, "0C 01 28 01 00 00 00 04 01 64 00 00 00 64 00 00 00 00"},
      {ControlRelayOutputBlock(ControlCode::PULSE_ON, 3, 1000, 0), 7,
       "0C 01 28 01 00 07 00 01 03 E8 03 00 00 00 00 00 00 00"},
      {ControlRelayOutputBlock(ControlCode::PULSE_OFF, 1, 250, 750), 2,
       "0C 01 28 01 00 02 00 02 01 FA 00 00 00 EE 02 00 00 00"},
      {ControlRelayOutputBlock(ControlCode::TRIP_PULSE_ON, 255, 4294967295u, 1), 9,
       "0C 01 28 01 00 09 00 81 FF FF FF FF FF 01 00 00 00 00"},
      {ControlRelayOutputBlock(ControlCode::CLOSE_PULSE_ON, 1, 1000, 0), 300,
       "0C 01 28 01 00 2C 01 41 01 E8 03 00 00 00 00 00 00 00"},
      {AnalogOutputInt32(-2147483647 - 1), 1, "29 01 28 01 00 01 00 00 00 00 80 00"},
      {AnalogOutputInt16(32767), 2, "29 02 28 01 00 02 00 FF 7F 00"},
      {AnalogOutputInt16(-32768), 2, "29 02 28 01 00 02 00 00 80 00"},
      {AnalogOutputFloat32(12.5f), 3, "29 03 28 01 00 03 00 00 00 48 41 00"},
      {AnalogOutputDouble64(1.25), 4, "29 04 28 01 00 04 00 00 00 00 00 00 00 F4 3F 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.objects);
    SessionHarness h(no_startup_config());
    h.session.on_link_up(0);
    const std::string objects = to_hex(hex(c.objects));
    // Sends the request of `type`, answers each request with an echo, and gives the APDUs sent.
    auto run = [&](OperateType type, CommandOutcome& out) {
      std::vector<std::string> apdus;
      h.session.submit(command(c.command, c.index, type, out), h.clock);
      for (int i = 0; i < 3; ++i) {
        const auto sent = h.out.take();
        if (sent.empty()) break;
        EXPECT_EQ(sent.size(), 1u);
        apdus.push_back(apdu_of(sent[0]));
        if (type != OperateType::DIRECT_OPERATE_NO_ACK)
          h.rx(outstation_frame(apdus.back().substr(0, 2) + " 81 00 00 " + objects), h.clock + 10);
      }
      EXPECT_TRUE(out.called);
      EXPECT_EQ(out.summary, TaskCompletion::SUCCESS);
      if (out.points.size() != 1) out.points.resize(1);  // reported by the checks below
      EXPECT_EQ(out.points[0].index, c.index);
      return apdus;
    };

    CommandOutcome direct, sbo, no_ack, after;
    EXPECT_EQ(run(OperateType::DIRECT_OPERATE, direct), std::vector<std::string>{"C0 05 " + objects});
    EXPECT_EQ(direct.points[0].state, CommandPointState::SUCCESS);
    EXPECT_EQ(run(OperateType::SELECT_BEFORE_OPERATE, sbo),
              (std::vector<std::string>{"C1 03 " + objects, "C2 04 " + objects}));
    EXPECT_EQ(sbo.points[0].state, CommandPointState::SUCCESS);
    EXPECT_EQ(sbo.points[0].status, CommandStatus::SUCCESS);
    EXPECT_EQ(run(OperateType::DIRECT_OPERATE_NO_ACK, no_ack), std::vector<std::string>{"C3 06 " + objects});
    EXPECT_EQ(no_ack.points[0].state, CommandPointState::INIT);
    for (const auto* out : {&direct, &sbo, &no_ack}) EXPECT_EQ(out->sent, CommandSent::OPERATE);
    // The unanswered request used its sequence number.
    EXPECT_EQ(run(OperateType::DIRECT_OPERATE, after), std::vector<std::string>{"C4 05 " + objects});
  }
}

// What the select's answer does: only a select echoed with the same values and SUCCESS is followed
// by an OPERATE; otherwise the command ends with the select's outcome.
TEST(CommandSession, SelectOutcomes) {
  const std::string crob = "0C 01 28 01 00 03 00 81 01 E8 03 00 00 00 00 00 00 ";
  struct Case {
    const char* name;
    std::string select_answer;   // APDU, empty for none
    std::string operate_answer;  // APDU, empty for none; only when an OPERATE is expected
    TaskCompletion summary;
    CommandPointState state;
    CommandStatus status;
    CommandSent sent;  // whether an OPERATE left, which may have been carried out
  };
  const std::vector<Case> cases = {
      {"operated", "C0 81 00 00 " + crob + "00", "C1 81 00 00 " + crob + "00", TaskCompletion::SUCCESS,
       CommandPointState::SUCCESS, CommandStatus::SUCCESS, CommandSent::OPERATE},
      {"operate refused", "C0 81 00 00 " + crob + "00", "C1 81 00 00 " + crob + "01", TaskCompletion::SUCCESS,
       CommandPointState::SUCCESS, CommandStatus::TIMEOUT, CommandSent::OPERATE},
      {"operate echo differs", "C0 81 00 00 " + crob + "00",
       "C1 81 00 00 0C 01 28 01 00 03 00 41 01 E8 03 00 00 00 00 00 00 00", TaskCompletion::SUCCESS,
       CommandPointState::OPERATE_FAIL, CommandStatus::UNDEFINED, CommandSent::OPERATE},
      {"operate unanswered", "C0 81 00 00 " + crob + "00", "", TaskCompletion::FAILURE_RESPONSE_TIMEOUT,
       CommandPointState::INIT, CommandStatus::UNDEFINED, CommandSent::OPERATE},
      {"select refused", "C0 81 00 00 " + crob + "04", "", TaskCompletion::SUCCESS, CommandPointState::SELECT_FAIL,
       CommandStatus::NOT_SUPPORTED, CommandSent::SELECT},
      {"select echo differs", "C0 81 00 00 0C 01 28 01 00 03 00 81 01 E9 03 00 00 00 00 00 00 00", "",
       TaskCompletion::SUCCESS, CommandPointState::SELECT_MISMATCH, CommandStatus::UNDEFINED, CommandSent::SELECT},
      {"select without echo", "C0 81 00 04", "", TaskCompletion::SUCCESS, CommandPointState::INIT,
       CommandStatus::UNDEFINED, CommandSent::SELECT},
      {"select in two fragments", "80 81 00 00 " + crob + "00", "", TaskCompletion::FAILURE_BAD_RESPONSE,
       CommandPointState::INIT, CommandStatus::UNDEFINED, CommandSent::SELECT},
      {"select unanswered", "", "", TaskCompletion::FAILURE_RESPONSE_TIMEOUT, CommandPointState::INIT,
       CommandStatus::UNDEFINED, CommandSent::SELECT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h(no_startup_config());
    h.session.on_link_up(0);
    CommandOutcome outcome;
    h.session.submit(command(ControlRelayOutputBlock(ControlCode::TRIP_PULSE_ON, 1, 1000, 0), 3,
                             OperateType::SELECT_BEFORE_OPERATE, outcome),
                     0);
    EXPECT_EQ(apdu_of(h.out.take().at(0)), "C0 03 " + crob + "00");
    if (c.select_answer.empty()) h.advance(2000);
    else h.rx(outstation_frame(c.select_answer), 100);
    const bool selected = c.select_answer.ends_with(crob + "00") && c.select_answer.starts_with("C0");
    const auto sent = h.out.take();
    ASSERT_EQ(sent.size(), selected ? 1u : 0u) << "an OPERATE follows only a successful select";
    if (selected) {
      EXPECT_EQ(apdu_of(sent[0]), "C1 04 " + crob + "00");
      EXPECT_FALSE(outcome.called);
      if (c.operate_answer.empty()) h.advance(2200);
      else h.rx(outstation_frame(c.operate_answer), 200);
    }
    ASSERT_TRUE(outcome.called);
    EXPECT_EQ(outcome.summary, c.summary);
    EXPECT_EQ(outcome.sent, c.sent);
    ASSERT_EQ(outcome.points.size(), 1u);
    EXPECT_EQ(outcome.points[0].state, c.state);
    EXPECT_EQ(outcome.points[0].status, c.status);
  }
}

// A command withdrawn while it waits behind another never leaves and never calls back, whatever
// then happens to the link; one already sent cannot be withdrawn.
TEST(CommandSession, WithdrawnCommandIsNeverSent) {
  SessionHarness h(no_startup_config());
  h.session.on_link_up(0);
  CommandOutcome first, withdrawn, later;
  auto first_gate = std::make_shared<CommandGate>();
  auto gate = std::make_shared<CommandGate>();
  h.session.submit(command(AnalogOutputInt32(1), 1, OperateType::DIRECT_OPERATE, first, first_gate), 0);
  h.session.submit(command(AnalogOutputInt32(2), 1, OperateType::SELECT_BEFORE_OPERATE, withdrawn, gate), 0);
  h.session.submit(command(AnalogOutputInt32(3), 1, OperateType::DIRECT_OPERATE, later), 0);
  EXPECT_EQ(h.out.take().size(), 1u);
  EXPECT_FALSE(first_gate->Withdraw()) << "already sent";
  EXPECT_TRUE(gate->Withdraw());
  EXPECT_TRUE(gate->Withdraw()) << "withdrawing twice still says withdrawn";

  h.rx(outstation_frame("C0 81 00 00 29 01 28 01 00 01 00 01 00 00 00 00"), 100);
  EXPECT_TRUE(first.called);
  const auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C1 05 29 01 28 01 00 01 00 03 00 00 00 00") << "the next one, not the withdrawn";
  h.session.on_link_down(200);
  EXPECT_TRUE(later.called);
  EXPECT_EQ(later.summary, TaskCompletion::FAILURE_NO_COMMS);
  EXPECT_EQ(later.sent, CommandSent::OPERATE) << "the link dropped while it was out";
  EXPECT_FALSE(withdrawn.called);

  // Withdrawn while queued, then the link drops: no callback either.
  h.session.on_link_up(300);
  CommandOutcome blocker, dropped;
  auto dropped_gate = std::make_shared<CommandGate>();
  h.session.submit(command(AnalogOutputInt32(4), 1, OperateType::DIRECT_OPERATE, blocker), 300);
  h.session.submit(command(AnalogOutputInt32(5), 1, OperateType::DIRECT_OPERATE, dropped, dropped_gate), 300);
  CommandOutcome queued;
  h.session.submit(command(AnalogOutputInt32(6), 1, OperateType::DIRECT_OPERATE, queued), 300);
  EXPECT_TRUE(dropped_gate->Withdraw());
  h.session.on_link_down(400);
  EXPECT_TRUE(blocker.called);
  EXPECT_FALSE(dropped.called);
  EXPECT_EQ(queued.summary, TaskCompletion::FAILURE_NO_COMMS);
  EXPECT_EQ(queued.sent, CommandSent::NOTHING) << "the link dropped while it waited";
}

}  // namespace
}  // namespace dnp3::session_test
