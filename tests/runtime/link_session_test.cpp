// SPDX-License-Identifier: Apache-2.0
// The master's link layer on the hand clock: keep-alive timing measured from the last frame, and a
// line shared with other outstations (the turn to send, frames arriving while the master waits).
#include <gtest/gtest.h>

#include "channel/line_turns.h"
#include "session_fixture.h"

namespace dnp3::session_test {
namespace {

const std::string LINK_STATUS_REQUEST = to_hex(hex("05 64 05 C9 0A 00 01 00 FE DA"));

std::string link_frame(const link::LinkHeader& header) { return to_hex(link::encode_frame(header, {})); }

// A frame received just after link-up moves the status request to one period after it, not to the
// next multiple of the period; an unanswered request on a link that stays open (shared) is tried
// again one period after it failed.
TEST(LinkSession, KeepAliveOnePeriodAfterTheLastFrameReceived) {
  SessionHarness h(no_startup_config());
  h.session.on_link_up(0);
  h.rx(outstation_frame("F0 82 00 00"), 1000);  // a null unsolicited response, confirmed
  EXPECT_EQ(h.out.take().size(), 1u);
  EXPECT_TRUE(h.session.stats()->snapshot().online);
  h.advance(60999);
  EXPECT_TRUE(h.out.take().empty());
  h.advance(61000);
  EXPECT_EQ(h.out.take(), std::vector<std::string>{LINK_STATUS_REQUEST});
  EXPECT_TRUE(h.out.holds_turn) << "the request holds the line until it is answered";

  h.advance(62000);  // 1 s link timeout: failed; the test's channel keeps the link open
  EXPECT_EQ(h.out.drops, 1);
  EXPECT_EQ(h.app->events.back(), "keep-alive failed");
  EXPECT_FALSE(h.out.holds_turn);
  EXPECT_FALSE(h.session.stats()->snapshot().online) << "silent on a link that stays open";
  h.advance(121999);
  EXPECT_TRUE(h.out.take().empty());
  h.advance(122000);
  EXPECT_EQ(h.out.take(), std::vector<std::string>{LINK_STATUS_REQUEST});
  h.rx(link_frame(link::LinkHeader::link_status(false, 1, 10)), 122050);
  EXPECT_EQ(h.app->events.back(), "keep-alive ok");
  EXPECT_FALSE(h.out.holds_turn);
}

// Another master has the line: the due scan and the keep-alive wait without spinning the timer,
// an unsolicited fragment arriving meanwhile is taken and confirmed, and each request leaves on a
// turn of its own, given back when its answer is complete.
TEST(LinkSession, WaitsForTheLineAndTakesFramesMeanwhile) {
  SessionHarness h(no_startup_config());
  auto scan = make_class_read_task(ClassField(ClassField::CLASS_1), TaskConfig::Default());
  scan->period = 20000;
  h.session.add_recurring(scan, 0);
  h.out.line_free = false;
  h.session.on_link_up(0);
  EXPECT_TRUE(h.out.take().empty());
  EXPECT_GT(h.out.armed, 0) << "a task waiting for the line does not wake the session at once";

  h.rx(outstation_frame("F0 82 00 00 20 01 28 01 00 03 00 01 2A 00 00 00"), 500);
  EXPECT_EQ(h.out.take().size(), 1u) << "the unsolicited fragment is confirmed";
  EXPECT_EQ(h.soe->starts, 1);

  h.advance(70000);  // a keep-alive is due too, and waits as well
  EXPECT_TRUE(h.out.take().empty());

  h.out.holds_turn = true;  // the channel passes the turn to this master
  h.session.on_turn(70000);
  EXPECT_EQ(h.out.take(), std::vector<std::string>{LINK_STATUS_REQUEST}) << "one request per turn";
  h.rx(link_frame(link::LinkHeader::link_status(false, 1, 10)), 70010);
  EXPECT_FALSE(h.out.holds_turn) << "the exchange ended: others waiting go first";
  h.advance(70020);  // the scan asks for the line again
  EXPECT_TRUE(h.out.take().empty());

  h.out.holds_turn = true;
  h.session.on_turn(70020);
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apdu_of(sent[0]), "C0 01 3C 02 06");
  h.advance(130000);
  EXPECT_TRUE(h.out.take().empty()) << "no keep-alive while the scan waits for its response";
  h.rx(outstation_frame("C0 81 00 00"), 130000);
  EXPECT_FALSE(h.out.holds_turn);
}

TEST(LineTurns, OneHolderCommandsFirstThenInTheOrderAsked) {
  LineTurns turns;
  int a = 0, b = 0, c = 0, d = 0;
  EXPECT_TRUE(turns.acquire(&a, priority::USER_SCAN));
  EXPECT_TRUE(turns.acquire(&a, priority::USER_SCAN)) << "held already";
  EXPECT_FALSE(turns.acquire(&b, priority::USER_SCAN));
  EXPECT_FALSE(turns.acquire(&c, priority::INTEGRITY_POLL));
  EXPECT_FALSE(turns.acquire(&d, priority::COMMAND));
  EXPECT_EQ(turns.release(&a), &d) << "a waiting command goes first";
  EXPECT_EQ(turns.release(&d), &b) << "then whoever asked first";
  EXPECT_FALSE(turns.acquire(&a, priority::USER_SCAN));
  EXPECT_EQ(turns.release(&c), nullptr) << "a waiter that gives up passes nothing on";
  EXPECT_EQ(turns.release(&b), &a);
  EXPECT_EQ(turns.release(&a), nullptr);
  EXPECT_TRUE(turns.acquire(&c, priority::USER_SCAN)) << "a free line is taken at once";
  EXPECT_EQ(turns.waiting(), 0u);
}

}  // namespace
}  // namespace dnp3::session_test
