// SPDX-License-Identifier: Apache-2.0
// -concurrent: the other connections are served while a request waits, and a waiting
// connection's later requests keep their order. One agent and one simulator for the group; the
// cases run in the order written (the last ones delete the outstation and stop the agent).
#include <thread>

#include "agent_with_sim.h"

namespace {

using namespace agent_e2e;
using test_support::ControlClient;

// Framing bytes around every message; spelled out here for the case that joins several requests
// into one send().
const std::string S = "\x02";
const std::string E = "\x03";
const std::string HEALTH_1 = R"({"op": "health", "oid": 1})";
const std::string WRITE_BO_3 = R"({"op": "write", "oid": 1, "params": {"points": {"bo": {"3": true}}}})";
const std::string BO_3_DONE = R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})";

// Two control connections drive these cases: `client` issues the request that has to wait, `other`
// probes the agent meanwhile. Both live for the whole group, so no case may leave an unread reply
// behind on either.
class Concurrent : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    start({}, {"-concurrent"});
    ASSERT_NE(ask(add_request(sim->port(0))).find(R"("oid": 1)"), std::string::npos);
    // Output 3 answers 1.5 s late: its write waits on the outstation as well as on the agent.
    sim->send("answer bo 3 SUCCESS 1500");
    // The acknowledgement shows the delayed answer is in force before any case writes to output 3.
    ASSERT_TRUE(sim->wait_for("^ok answer "));
    // Both outputs must be known as online first: a write to a point that is not online is refused
    // at once, and then there would be no wait to test.
    ask_until(R"({"op": "read", "oid": 1, "params": {"points": {"bo": {"3": 0, "5": 0}}}})",
              R"({"params": {"bo": {"3": {"value": false, "flags": 1, "present": true}, )"
              R"("5": {"value": false, "flags": 1, "present": true}}}})");
    other = std::make_unique<ControlClient>(control_port);
  }
  static void TearDownTestSuite() {
    other.reset();
    stop();
  }

  // A failed send and a missing reply both come back as an empty string, which fails the callers'
  // comparisons without a separate check.
  static std::string ask_other(const std::string& payload, std::chrono::milliseconds timeout = 2s) {
    if (!other->request(payload)) return "";
    return other->reply(timeout).value_or("");
  }

  static inline std::unique_ptr<ControlClient> other;
};

// The probing stops after 1.5 s, while the write takes at least 2 s, so every probe falls inside
// the write's wait. At 100 ms of sleep per round about 15 probes fit; asking for 5 leaves room for
// a slow machine.
TEST_F(Concurrent, OtherClientsAreServedWhileAWriteWaits) {
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(client->request(WRITE_BO_3));
  int served = 0;
  while (std::chrono::steady_clock::now() - asked < 1500ms) {
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(ask_other(HEALTH_1, 1s).starts_with(R"({"params": {"Outstations": {"1": {"oid": 1, )"));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 500ms);
    ++served;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GE(served, 5);
  EXPECT_EQ(client->reply(5s), BO_3_DONE);
  // Without this lower bound a write that returned early would let the probes pass without proving
  // anything.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 2s);
}

TEST_F(Concurrent, RepliesOfOneConnectionKeepRequestOrder) {
  // One send puts all three requests in the agent's hands while the first still waits. Replies
  // carry no request id, so three requests with distinct replies show the order.
  ASSERT_TRUE(client->send(S + WRITE_BO_3 + E + S + R"({"op": "status"})" + E + S + "{}" + E));
  EXPECT_TRUE(ask_other(R"({"op": "status"})").starts_with(R"({"params": {"Outstations Connected": 1)"));
  EXPECT_EQ(client->reply(5s), BO_3_DONE);
  EXPECT_TRUE(client->reply(1s).value_or("").starts_with(R"({"params": {"Outstations Connected": 1)"));
  // Even a malformed request, refusable on sight, has to queue behind the write.
  EXPECT_EQ(client->reply(1s), R"({"status": "ERROR", "message": "Request error: missing op"})");
}

TEST_F(Concurrent, AnAddInProgressIsInvisibleUntilItsReply) {
  // Nothing listens there: the add still succeeds, its link connects in the background.
  ASSERT_TRUE(client->request(add_request(test_support::free_port())));
  // Nothing orders requests of different connections, so the pause lets the agent take up the add
  // before `other` asks.
  std::this_thread::sleep_for(300ms);
  const std::string status = ask_other(R"({"op": "status"})");
  EXPECT_TRUE(status.starts_with(R"({"params": {"Outstations Connected": 1, )")) << status;
  EXPECT_EQ(
      ask_other(R"({"op": "health", "oid": 2})"),
      R"({"status": "ERROR", "message": "Health Failed", "detail": "The specified outstation is not connected"})");
  EXPECT_NE(client->reply(7s).value_or("").find(R"("oid": 2})"), std::string::npos);
  // The count rises to 2 although nothing listens on that port: it counts added outstations, not
  // open links.
  EXPECT_TRUE(ask_other(R"({"op": "status"})").starts_with(R"({"params": {"Outstations Connected": 2, )"));
  EXPECT_EQ(ask_other(R"({"op": "delete", "oid": 2, "params": {}})"),
            R"({"params": {"result": "Outstation Deleted"}})");
}

TEST_F(Concurrent, ADeleteDuringAWaitingWriteStopsItsLaterPoints) {
  ASSERT_TRUE(client->request(R"({"op": "write", "oid": 1, "params": {"points": {"bo": {"3": true, "5": true}}}})"));
  // Seeing the command for point 3 pins the moment: the write has passed its check of point 3,
  // waits for the outcome, and has not yet turned to point 5.
  ASSERT_TRUE(sim->wait_for("^command station=0 func=DIRECT_OPERATE kind=crob index=3 ", 2s));
  EXPECT_EQ(ask_other(R"({"op": "delete", "oid": 1, "params": {}})"),
            R"({"params": {"result": "Outstation Deleted"}})");
  const std::string reply = client->reply(5s).value_or("");
  // Point 3 is judged by its own outcome, whatever the delete left of it; point 5 is never sent.
  EXPECT_TRUE(reply.starts_with(R"({"params": {"points": {"bo": {"3": {)")) << reply;
  EXPECT_TRUE(reply.ends_with(R"("5": {"status": "ERROR", "message": "Point not written", )"
                              R"("detail": "The specified outstation is not connected"}}}}})"))
      << reply;
  EXPECT_FALSE(sim->wait_for("^command station=0 func=DIRECT_OPERATE kind=crob index=5 ", 500ms));
}

TEST_F(Concurrent, StopEndsTheProcessAfterItsOwnWaitAndWaitingRequestsGetNoReply) {
  ASSERT_TRUE(client->request(add_request(test_support::free_port())));
  std::this_thread::sleep_for(200ms);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(ask_other(R"({"op": "stop"})", 5s), R"({"status": "SUCCESS"})");
  // The reply to "stop" itself comes only after the wait, hence the 5 s limit above in place of
  // the default 2 s.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 2900ms);
  EXPECT_EQ(agent->wait_exit(3s), 0);
  // Checked after the exit, when no reply can follow any more. The stop ends roughly 3.1 s after
  // the add was sent, before the add has finished its own wait.
  EXPECT_EQ(client->reply(1s), std::nullopt);
}

}  // namespace
