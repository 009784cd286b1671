// SPDX-License-Identifier: Apache-2.0
// Event records against the agent binary and the outstation simulator: records in order with the
// outstation's times, the push to subscribers ("all", resuming after a seq, a subscriber that does
// not read), the overflow marker, and the epoch of a restarted agent. One agent, one simulator and
// one "add" for the whole group; the cases run in order and build on what came before.
#include <string>
#include <vector>

#include "agent_with_sim.h"
#include "json_replies.h"

namespace {

using namespace agent_e2e;

class Events : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    // Room for the burst of the slow subscriber's case without the outstation's buffer overflowing.
    start({"--event-buffer", "100000"});
    watcher = std::make_unique<test_support::ControlClient>(control_port);
    ASSERT_TRUE(watcher->request(R"({"op": "subscribe", "params": {"oids": "all"}})"));
    const auto subscribed = watcher->reply();
    ASSERT_TRUE(subscribed);
    EXPECT_TRUE(subscribed->starts_with(R"({"params": {"subscribed": [], "epoch": )")) << *subscribed;
    epoch = int_of(*parsed(*subscribed).find("params"), "epoch");
    ASSERT_NE(ask(add_request(sim->port(0))).find(R"("oid": 1)"), std::string::npos);
  }
  static void TearDownTestSuite() {
    watcher.reset();
    stop();
  }

  // The records of outstation 1 after `after`, asked until there are at least `count` (bounded).
  static json::Array records_after(int64_t after, size_t count) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    json::Array found;
    do {
      const json::Value reply =
          parsed(ask(R"({"op": "events", "oid": 1, "params": {"after": )" + std::to_string(after) + "}}"));
      const json::Value* params = reply.find("params");
      if (params && params->find("events")) found = params->find("events")->as_array();
      if (found.size() >= count) break;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return found;
  }

  // The newest seq of outstation 1, read page by page.
  static int64_t newest_seq() {
    int64_t next = 0;
    for (int page = 0; page < 100; ++page) {
      const json::Value reply = parsed(
          ask(R"({"op": "events", "oid": 1, "params": {"limit": 10000, "after": )" + std::to_string(next) + "}}"));
      const int64_t further = int_of(*reply.find("params"), "next");
      if (further == next) break;
      next = further;
    }
    return next;
  }

  // The next pushed frame's payload on `client`.
  static json::Value next_frame(test_support::ControlClient& client) {
    const auto frame = client.reply(5s);
    return frame ? parsed(*frame) : json::Value();
  }

  static inline std::unique_ptr<test_support::ControlClient> watcher;
  static inline int64_t epoch = 0;
};

}  // namespace

TEST_F(Events, ATripAndRecloseBetweenTwoPollsAreTwoRecordsWithTheOutstationsTimes) {
  // Binary input 7 reports events with their time (g2v2); it is 1 now.
  const int64_t before = newest_seq();
  sim->send("set bi 7 0");
  sim->send("set bi 7 1");
  const json::Array records = records_after(before, 2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(int_of(records[0], "seq"), before + 1);
  EXPECT_EQ(int_of(records[1], "seq"), before + 2);
  for (const auto& r : records) {
    EXPECT_EQ(*r.find("kind"), json::Value("bi"));
    EXPECT_EQ(int_of(r, "index"), 7);
    EXPECT_EQ(*r.find("time_quality"), json::Value("synchronized"));
    EXPECT_GT(int_of(r, "time"), 1'600'000'000'000);
  }
  EXPECT_EQ(*records[0].find("value"), json::Value(false));
  EXPECT_EQ(*records[1].find("value"), json::Value(true));
  EXPECT_LE(int_of(records[0], "time"), int_of(records[1], "time"));
  // The latest value is what it was: only the records tell of the trip.
  EXPECT_EQ(ask(R"({"op": "read", "oid": 1, "params": {"points": {"bi": {"7": 0}}}})"),
            R"({"params": {"bi": {"7": {"value": true, "flags": 129, "present": true}}}})");

  // The subscription to "all" made before the add has every record of outstation 1, in order.
  int64_t seq = 0;
  while (seq < before + 2) {
    const json::Value frame = next_frame(*watcher);
    const json::Value* event = frame.find("event");
    ASSERT_TRUE(event) << json::write(frame);
    EXPECT_EQ(int_of(*event, "seq"), seq + 1);
    EXPECT_EQ(int_of(*event, "oid"), 1);
    EXPECT_EQ(int_of(*event, "epoch"), epoch);
    seq = int_of(*event, "seq");
  }
}

TEST_F(Events, ASubscriptionAfterASeqResumesExactlyThere) {
  const int64_t newest = newest_seq();
  ASSERT_GE(newest, 2);
  test_support::ControlClient resumed(control_port);
  ASSERT_TRUE(resumed.request(R"({"op": "subscribe", "params": {"oids": [1], "after": {"1": )" +
                              std::to_string(newest - 2) + "}}}"));
  EXPECT_EQ(resumed.reply(), R"({"params": {"subscribed": [1], "epoch": )" + std::to_string(epoch) + "}}");
  EXPECT_EQ(int_of(*next_frame(resumed).find("event"), "seq"), newest - 1);
  EXPECT_EQ(int_of(*next_frame(resumed).find("event"), "seq"), newest);
  sim->send("set ai 3 42.5");
  const json::Value live = next_frame(resumed);
  ASSERT_TRUE(live.find("event")) << json::write(live);
  EXPECT_EQ(int_of(*live.find("event"), "seq"), newest + 1);
  EXPECT_EQ(*live.find("event")->find("value"), json::Value(42.5));
}

TEST_F(Events, FramesGoOutWhileAnotherConnectionsRequestWaits) {
  // A write of an online output waits its 2-second command wait; the loop serves nobody meanwhile.
  ASSERT_TRUE(client->request(R"({"op": "write", "oid": 1, "params": {"points": {"bo": {"0": true}}}})"));
  std::this_thread::sleep_for(200ms);
  const auto asked = std::chrono::steady_clock::now();
  sim->send("set ai 4 7.5");
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() - asked < 1500ms) {
    const json::Value frame = next_frame(*watcher);
    const json::Value* event = frame.find("event");
    ASSERT_TRUE(event) << json::write(frame);
    seen = *event->find("kind") == json::Value("ai") && int_of(*event, "index") == 4;
  }
  EXPECT_TRUE(seen);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
  const auto written = client->reply(5s);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, R"({"params": {"points": {"bo": {"0": {"state": "SUCCESS"}}}}})");
}

TEST_F(Events, ASubscriberThatDoesNotReadIsToldWhereToReadBackAndOthersAreServed) {
  test_support::ControlClient slow(control_port);
  ASSERT_TRUE(slow.request(R"({"op": "subscribe", "params": {"oids": [1]}})"));
  ASSERT_TRUE(slow.reply());
  const int64_t first = newest_seq() + 1;
  // 40,000 records, far past what the slow one may leave unread (1 MiB of frames).
  constexpr int BURST = 40000;
  constexpr int PER_LINE = 2000;
  for (int line = 0; line < BURST / PER_LINE; ++line) {
    std::string sets;
    for (int i = 0; i < PER_LINE; ++i) sets += (i ? ";set bi 7 " : "set bi 7 ") + std::to_string(i % 2);
    sim->send(sets);
  }
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (newest_seq() < first + BURST - 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
  ASSERT_EQ(newest_seq(), first + BURST - 1);

  // What the slow one got: records in order, one "lost" frame, then newer records only.
  std::vector<int64_t> seqs;
  int64_t lost_after = -1;
  size_t lost_frames = 0;
  while (const auto frame = slow.reply(1s)) {
    const json::Value v = parsed(*frame);
    if (const json::Value* lost = v.find("lost")) {
      ++lost_frames;
      lost_after = int_of(*lost, "after");
      EXPECT_EQ(seqs.empty() ? first - 1 : seqs.back(), lost_after);
      continue;
    }
    seqs.push_back(int_of(*v.find("event"), "seq"));
  }
  EXPECT_EQ(lost_frames, 1u);
  EXPECT_LT(seqs.size(), static_cast<size_t>(BURST));
  for (size_t i = 1; i < seqs.size(); ++i) {
    if (seqs[i - 1] == lost_after) EXPECT_GT(seqs[i], lost_after + 1);
    else EXPECT_EQ(seqs[i], seqs[i - 1] + 1);
  }
}

TEST_F(Events, AnOverflowOfTheOutstationsBufferIsOneMarkerPerRise) {
  const int64_t before = newest_seq();
  sim->send("fault stuck-overflow");
  sim->send("set bi 7 0");
  sim->send("set bi 7 1");
  const json::Array records = records_after(before, 3);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(int_of(records[0], "seq"), before + 1);
  EXPECT_EQ(*records[0].find("kind"), json::Value("lost"));
  EXPECT_TRUE(records[0].find("count")->is_null());
  EXPECT_EQ(*records[1].find("kind"), json::Value("bi"));
  EXPECT_EQ(*records[2].find("kind"), json::Value("bi"));
}

TEST_F(Events, ARestartedAgentHasAnotherEpoch) {
  start_agent({});
  ASSERT_TRUE(client->request(R"({"op": "subscribe", "params": {"oids": []}})"));
  const auto reply = client->reply();
  ASSERT_TRUE(reply);
  const int64_t restarted = int_of(*parsed(*reply).find("params"), "epoch");
  EXPECT_GT(restarted, epoch);
}
