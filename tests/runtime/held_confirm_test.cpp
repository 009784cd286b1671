// SPDX-License-Identifier: Apache-2.0
// A handler that holds confirms: each fragment it is given events of is confirmed on its release,
// in fragment order, and nothing is asked of the outstation meanwhile.
#include <gtest/gtest.h>

#include "master/command_task.h"
#include "session_fixture.h"

namespace dnp3::session_test {
namespace {

// Unsolicited, CON, sequence `seq`: analog 3 = `value` (g32v1).
std::string unsolicited_event(int seq, int value = 0x2A) {
  static const char* const digits = "0123456789ABCDEF";
  const std::string s{digits[seq & 0xF]};
  const std::string v{digits[(value >> 4) & 0xF], digits[value & 0xF]};
  return "F" + s + " 82 00 00 20 01 28 01 00 03 00 01 " + v + " 00 00 00";
}
std::string confirm_of_unsolicited(int seq) {
  static const char* const digits = "0123456789ABCDEF";
  return std::string("D") + digits[seq & 0xF] + " 00";
}

std::vector<std::string> apdus(const std::vector<std::string>& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames) out.push_back(apdu_of(f));
  return out;
}

struct Done {
  std::vector<bool> results;
  std::function<void(bool)> record() {
    return [this](bool sent) { results.push_back(sent); };
  }
};

class HeldConfirm : public ::testing::Test {
 protected:
  SessionHarness h{no_startup_config(), true};
  Done done;
  void release(size_t hold, Millis now) {
    h.soe->holds.at(hold)->Release(done.record());
    h.run_posted(now);
  }
  void drop(size_t hold, Millis now) {
    h.soe->holds.at(hold).reset();
    h.run_posted(now);
  }
};

// The solicited CONFIRM carries the response's sequence number and leaves only on release; the
// next request waits for it, and the session does not spin on its timer meanwhile.
TEST_F(HeldConfirm, SolicitedConfirmAndTheNextRequestWaitForTheRelease) {
  h.session.on_link_up(0);
  h.session.submit(make_class_read_task(ClassField(ClassField::CLASS_1), TaskConfig::Default()), 0);
  h.session.submit(make_class_read_task(ClassField(ClassField::CLASS_2), TaskConfig::Default()), 0);
  EXPECT_EQ(apdus(h.out.take()), std::vector<std::string>{"C0 01 3C 02 06"});
  h.rx(outstation_frame("E0 81 00 00 20 01 28 01 00 03 00 01 2A 00 00 00"), 10);
  ASSERT_EQ(h.soe->holds.size(), 1u);
  EXPECT_EQ(h.app->completed.size(), 1u);
  h.advance(3000);
  EXPECT_TRUE(h.out.take().empty()) << "a confirm or a request went out while the confirm was held";

  release(0, 3000);
  EXPECT_EQ(apdus(h.out.take()), (std::vector<std::string>{"C0 00", "C1 01 3C 03 06"}));
  EXPECT_EQ(done.results, std::vector<bool>{true});
  const auto stats = h.session.stats()->snapshot();
  EXPECT_EQ(stats.numHeldConfirms, 1u);
  EXPECT_EQ(stats.heldConfirmMs, 2990u);

  // A response without events is confirmed at once, as without holding.
  h.rx(outstation_frame("E1 81 00 00"), 3010);
  EXPECT_EQ(apdus(h.out.take()), std::vector<std::string>{"C1 00"});
  EXPECT_EQ(h.soe->holds.size(), 1u);
}

// An unsolicited fragment held while a SELECT is answered: its OPERATE leaves only after the
// release, right behind the confirm.
TEST_F(HeldConfirm, OperateAfterSelectWaitsForAHeldConfirm) {
  const std::string crob = "0C 01 28 01 00 03 00 81 01 E8 03 00 00 00 00 00 00 ";
  h.session.on_link_up(0);
  CommandOutcome outcome;
  h.session.submit(make_command_task(ControlRelayOutputBlock(ControlCode::TRIP_PULSE_ON, 1, 1000, 0), 3,
                                     OperateType::SELECT_BEFORE_OPERATE, IndexQualifierMode::always_two_bytes,
                                     record_into(outcome), TaskConfig::Default(), nullptr),
                   0);
  EXPECT_EQ(apdus(h.out.take()), std::vector<std::string>{"C0 03 " + crob + "00"});
  h.rx(outstation_frame(unsolicited_event(1)), 10);
  h.rx(outstation_frame("C0 81 00 00 " + crob + "00"), 20);
  h.advance(5000);
  EXPECT_TRUE(h.out.take().empty());
  EXPECT_FALSE(outcome.called);

  release(0, 5000);
  EXPECT_EQ(apdus(h.out.take()), (std::vector<std::string>{"D1 00", "C1 04 " + crob + "00"}));
  h.rx(outstation_frame("C1 81 00 00 " + crob + "00"), 5010);
  ASSERT_TRUE(outcome.called);
  EXPECT_EQ(outcome.summary, TaskCompletion::SUCCESS);
}

// The outstation sends the next fragment only after our confirm: no timeout while it is held, and
// the response timeout runs again from the release.
TEST_F(HeldConfirm, MultiFragmentResponseDoesNotTimeOutWhileItsConfirmIsHeld) {
  h.session.on_link_up(0);
  h.session.submit(make_class_read_task(ClassField(ClassField::CLASS_1), TaskConfig::Default()), 0);
  h.out.take();
  h.rx(outstation_frame("A0 81 00 00 20 01 28 01 00 03 00 01 2A 00 00 00"), 10);
  h.advance(10000);
  EXPECT_TRUE(h.app->completed.empty()) << "timed out while the confirm was held";
  EXPECT_TRUE(h.out.take().empty());

  release(0, 10000);
  EXPECT_EQ(apdus(h.out.take()), std::vector<std::string>{"C0 00"});
  h.advance(11999);
  EXPECT_TRUE(h.app->completed.empty());
  h.advance(12000);
  ASSERT_EQ(h.app->completed.size(), 1u);
  EXPECT_EQ(h.app->completed[0].result, TaskCompletion::FAILURE_RESPONSE_TIMEOUT);
}

// Confirms go out in the order of their fragments whatever the order of releases; a hold dropped
// without release is skipped unsent, and the ones after it go on.
TEST_F(HeldConfirm, ConfirmsLeaveInFragmentOrderAndADroppedHoldIsSkipped) {
  struct Step {
    char action;  // 'r' release, 'd' drop
    size_t hold;
    std::vector<int> confirms;  // unsolicited sequence numbers confirmed by the step
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"released last to first", {{'r', 2, {}}, {'r', 1, {}}, {'r', 0, {1, 2, 3}}}},
      {"released middle, first, last", {{'r', 1, {}}, {'r', 0, {1, 2}}, {'r', 2, {3}}}},
      {"the first dropped", {{'r', 1, {}}, {'d', 0, {2}}, {'r', 2, {3}}}},
      {"the middle dropped", {{'d', 1, {}}, {'r', 2, {}}, {'r', 0, {1, 3}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness s(no_startup_config(), true);
    s.session.on_link_up(0);
    for (int seq = 1; seq <= 3; ++seq) s.rx(outstation_frame(unsolicited_event(seq)), 10 * seq);
    ASSERT_EQ(s.soe->holds.size(), 3u);
    EXPECT_TRUE(s.out.take().empty());
    size_t released = 0;
    for (const auto& step : c.steps) {
      if (step.action == 'r') {
        s.soe->holds[step.hold]->Release(done.record());
        ++released;
      } else {
        s.soe->holds[step.hold].reset();
      }
      s.run_posted(100);
      std::vector<std::string> expected;
      for (const int seq : step.confirms) expected.push_back(confirm_of_unsolicited(seq));
      EXPECT_EQ(apdus(s.out.take()), expected);
    }
    EXPECT_EQ(done.results, std::vector<bool>(released, true));
    done.results.clear();
  }
}

// A link down gives every hold up: a release after it sends nothing and hears false, also for a
// confirm released before the drop but waiting behind an earlier one. The next connection holds
// afresh.
TEST_F(HeldConfirm, LinkDownGivesUpEveryHold) {
  h.session.on_link_up(0);
  h.rx(outstation_frame(unsolicited_event(1)), 10);
  h.rx(outstation_frame(unsolicited_event(2)), 20);
  release(1, 30);
  EXPECT_TRUE(done.results.empty());
  h.session.on_link_down(40);
  EXPECT_EQ(h.soe->confirms_lost, 1) << "the handler hears of the loss at the drop, before any release";
  EXPECT_EQ(done.results, std::vector<bool>{false});
  release(0, 50);
  EXPECT_EQ(done.results, (std::vector<bool>{false, false}));
  EXPECT_TRUE(h.out.take().empty());

  h.session.on_link_up(1000);
  h.rx(outstation_frame(unsolicited_event(1)), 1010);
  ASSERT_EQ(h.soe->holds.size(), 3u) << "the resent events are delivered again";
  release(2, 1020);
  EXPECT_EQ(apdus(h.out.take()), std::vector<std::string>{"D1 00"});
  EXPECT_EQ(done.results.back(), true);
}

// The outstation repeats an unsolicited fragment it got no confirm for: while the confirm is held,
// the repeat is dropped and the one confirm of the release answers it; after the confirm went
// out, it is confirmed again at once; after its hold was dropped, it is delivered as new.
TEST_F(HeldConfirm, RepeatedUnsolicitedWhileItsConfirmIsHeld) {
  h.session.on_link_up(0);
  const auto frame = outstation_frame(unsolicited_event(1));
  h.rx(frame, 10);
  h.rx(frame, 20);
  EXPECT_TRUE(h.out.take().empty());
  EXPECT_EQ(h.soe->batches.size(), 1u);
  release(0, 30);
  EXPECT_EQ(apdus(h.out.take()), std::vector<std::string>{"D1 00"});
  h.rx(frame, 40);
  EXPECT_EQ(apdus(h.out.take()), std::vector<std::string>{"D1 00"});
  EXPECT_EQ(h.soe->batches.size(), 1u);

  const auto next = outstation_frame(unsolicited_event(2));
  h.rx(next, 50);
  drop(1, 60);
  h.rx(next, 70);
  EXPECT_TRUE(h.out.take().empty());
  ASSERT_EQ(h.soe->batches.size(), 3u) << "a repeat of a fragment whose hold was dropped is new";
  release(2, 80);
  EXPECT_EQ(apdus(h.out.take()), std::vector<std::string>{"D2 00"});
}

// On a line shared with other outstations, a confirm released while another master has the line
// waits for this master's turn, goes first on it, and the turn is given back after it.
TEST_F(HeldConfirm, ReleasedConfirmWaitsForTheLinesTurn) {
  h.session.on_link_up(0);
  h.rx(outstation_frame(unsolicited_event(3)), 10);
  h.out.line_free = false;  // another master's exchange is on the line
  release(0, 20);
  EXPECT_TRUE(h.out.take().empty()) << "the confirm went out in another master's exchange";
  EXPECT_TRUE(done.results.empty());

  h.out.holds_turn = true;  // the channel passes the turn to this master
  h.session.on_turn(40);
  EXPECT_EQ(apdus(h.out.take()), std::vector<std::string>{"D3 00"});
  EXPECT_EQ(done.results, std::vector<bool>{true});
  EXPECT_FALSE(h.out.holds_turn) << "the turn is given back once the confirm is out";
}

// A hold given up behind one still held: the outstation's repetition of its fragment is delivered
// as new and waits for a confirm of its own, behind the earlier one.
TEST_F(HeldConfirm, RepeatOfAFragmentGivenUpBehindAHeldOneIsDeliveredAgain) {
  h.session.on_link_up(0);
  h.rx(outstation_frame(unsolicited_event(1)), 10);
  const auto second = outstation_frame(unsolicited_event(2));
  h.rx(second, 20);
  drop(1, 30);
  h.rx(second, 40);
  EXPECT_TRUE(h.out.take().empty()) << "the repetition was confirmed without being delivered";
  ASSERT_EQ(h.soe->batches.size(), 3u);
  release(2, 50);
  EXPECT_TRUE(h.out.take().empty()) << "a later confirm went out before an earlier one";
  release(0, 60);
  EXPECT_EQ(apdus(h.out.take()), (std::vector<std::string>{"D1 00", "D2 00"}));
}

// A ninth fragment while eight confirms are held is neither delivered nor confirmed; once they
// are released, its resending is.
TEST_F(HeldConfirm, ANinthHeldConfirmIsNotAccepted) {
  h.session.on_link_up(0);
  for (int seq = 0; seq < 9; ++seq) h.rx(outstation_frame(unsolicited_event(seq)), 10 + seq);
  EXPECT_EQ(h.soe->batches.size(), MAX_HELD_CONFIRMS);
  EXPECT_TRUE(h.out.take().empty());
  EXPECT_NE(std::find_if(h.log->lines.begin(), h.log->lines.end(),
                         [](const std::string& l) { return l.starts_with("Not accepting a fragment while 8"); }),
            h.log->lines.end());
  for (size_t i = 0; i < MAX_HELD_CONFIRMS; ++i) h.soe->holds[i]->Release(done.record());
  h.run_posted(100);
  EXPECT_EQ(h.out.take().size(), MAX_HELD_CONFIRMS);
  h.rx(outstation_frame(unsolicited_event(8)), 110);
  EXPECT_EQ(h.soe->batches.size(), MAX_HELD_CONFIRMS + 1);
  release(MAX_HELD_CONFIRMS, 120);
  EXPECT_EQ(apdus(h.out.take()), std::vector<std::string>{"D8 00"});
}

}  // namespace
}  // namespace dnp3::session_test
