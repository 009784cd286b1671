// SPDX-License-Identifier: Apache-2.0
// "read" and "write" against the agent binary and the outstation simulator's built-in database:
// point i of each kind is online with bi i%2, ai 100.5+i, c 1000+i, fc 2000+i, bo i%2==0, ao 10i.
#include <poll.h>

#include "agent_with_sim.h"
#include "resident_memory.h"

namespace {

using namespace agent_e2e;

// One agent and one two-port simulator serve all the cases, so what one case sets (flags, scripted
// answers, learned values) is still there for the next. A case that needs a certain state sets it
// up itself and waits until it holds.
class Points : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    // Station 1 is for an outstation with settings of its own.
    start({"--port-count", "2"});
    // The helpers below have oid 1 written into their requests, so this add must come first and
    // must get that number.
    ASSERT_NE(ask(add_request(sim->port(0))).find(R"("oid": 1)"), std::string::npos);
  }
  static void TearDownTestSuite() { stop(); }

  // `points` is pasted into the request as raw JSON. This asks once and does not retry, so it
  // suits data the agent already holds; for data still on its way use scan_and_read().
  static std::string read(const std::string& points) {
    return ask(R"({"op": "read", "oid": 1, "params": {"points": )" + points + "}}");
  }
  static std::string write(const std::string& points) {
    return ask(R"({"op": "write", "oid": 1, "params": {"points": )" + points + "}}");
  }
  // Demands a scan of all classes and reads `points` until the reply is `expected`.
  static std::string scan_and_read(const std::string& points, const std::string& expected) {
    // The reply to the scan is dropped: it does not show that the data has arrived. The repeated
    // read below does.
    ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_slow"}})");
    return ask_until(R"({"op": "read", "oid": 1, "params": {"points": )" + points + "}}", expected);
  }
};

// A complete JSON object, spliced in as the entry of a single point. READ_ONLY below has the same
// form and also serves as a whole reply.
const std::string NOT_ONLINE =
    R"({"status": "ERROR", "message": "Point not written", "detail": "The specified point is not online"})";
const std::string READ_ONLY = R"({"status": "ERROR", "message": "Data point not written", )"
                              R"("detail": "Data point of type ai is a read-only point"})";

TEST_F(Points, ReadsEveryGroupFromWhatTheOutstationReported) {
  const std::string all = R"({"bi": {"0": 0, "1": 0}, "ai": {"3": 0, "50": 0}, "bo": {"0": 0}, "ao": {"3": 0}, )"
                          R"("c": {"2": 0, "5": 0}, "fc": {"4": 0}})";
  // The values follow from the index: ai 3 is 100.5+3, bi 1 is 1%2, bo 0 is true because 0%2==0. A
  // true binary has flags 129, which is 128 for the state bit plus 1 for online. Index 50 was
  // never reported, so its value and flags are null and "present" is false.
  const std::string expected =
      R"({"params": {"bi": {"0": {"value": false, "flags": 1, "present": true}, )"
      R"("1": {"value": true, "flags": 129, "present": true}}, )"
      R"("ai": {"3": {"value": 103.5, "flags": 1, "present": true}, )"
      R"("50": {"value": null, "flags": null, "present": false}}, )"
      R"("bo": {"0": {"value": true, "flags": 129, "present": true}}, )"
      R"("ao": {"3": {"value": 30.0, "flags": 1, "present": true}}, )"
      R"("c": {"2": {"value": 1002, "flags": 1, "present": true}, "5": {"value": 1005, "flags": 1, "present": true}}, )"
      R"("fc": {"4": {"value": 2004, "flags": 1, "present": true}}}})";
  // The outstation's first data may still be on its way after the add, so the read is repeated
  // instead of being asked once.
  EXPECT_EQ(ask_until(R"({"op": "read", "oid": 1, "params": {"points": )" + all + "}}", expected), expected);
  EXPECT_TRUE(agent_wrote("\tagent\tDEBUG\tData_type=ICollectionIndexedAnalog\tindex=3\tvalue=103.5\tflag=1"));
  EXPECT_TRUE(agent_wrote("\tagent\tDEBUG\tData_type=ICollectionIndexedCounter\tindex=5\tvalue=1005\tflag=1"));

  // A restart-flagged value is withheld.
  sim->send("set ai 5 7 0x03");  // point 5 reports in 32-bit integer variations
  // Flags 3 are online (1) plus restart (2). The point still counts as present; just its value is
  // null.
  const std::string restarted = R"({"params": {"ai": {"5": {"value": null, "flags": 3, "present": true}}}})";
  EXPECT_EQ(scan_and_read(R"({"ai": {"5": 0}})", restarted), restarted);
  // The log does show the 7, so the value was received and is held back only in the reply.
  EXPECT_TRUE(agent_wrote("\tagent\tDEBUG\tData_type=ICollectionIndexedAnalog\tindex=5\tvalue=7\tflag=3"));

  // The last group decides.
  EXPECT_EQ(read(R"({"ai": {"3": 0}, "xx": {"1": 0}})"),
            R"({"status": "ERROR", "message": "Error Reading Points", )"
            R"("detail": "Either Group xx or the points specified do not exist"})");
  // With the unknown group first and a good one last the read succeeds, and "xx" comes back just
  // as it was sent.
  EXPECT_EQ(read(R"({"xx": {"1": 0}, "ai": {"3": 0}})"),
            R"({"params": {"xx": {"1": 0}, "ai": {"3": {"value": 103.5, "flags": 1, "present": true}}}})");
  EXPECT_EQ(read(R"({"bi": {}})"), R"({"status": "ERROR", "message": "Internal error: no response"})");
}

TEST_F(Points, WritesCommandOnlineOutputsAndReportEachOutcome) {
  auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(write(R"({"bo": {"3": true}})"), R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})");
  // Even a command that succeeds at once holds the reply for two seconds. The offline case below
  // relies on this: a reply in under one second shows that no command wait was entered.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_TRUE(sim->wait_for("^command station=0 func=DIRECT_OPERATE kind=crob index=3 code=LATCH_ON "));
  EXPECT_TRUE(agent->wait_line("Received command result with summary: SUCCESS"));
  EXPECT_TRUE(agent->wait_line("Header: 0 | Index:  3 | State:  SUCCESS | Status: SUCCESS"));
  EXPECT_TRUE(agent_wrote("\tagent\tDEBUG\tHeader : 0\tIndex : 3\tState : SUCCESS\tStatus : SUCCESS"));

  // The analog command goes out as a 32-bit integer (variation 1), so 250.9 loses its fraction and
  // arrives as 250, not 251. Success is keyed "status" here but "state" for a binary output.
  EXPECT_EQ(write(R"({"ao": {"1": 250.9}})"), R"({"params": {"points": {"ao": {"1": {"status": "SUCCESS"}}}}})");
  EXPECT_TRUE(sim->wait_for("^command station=0 func=DIRECT_OPERATE kind=ao index=1 variation=1 value=250 "));

  // The outstation refuses.
  sim->send("answer bo 5 LOCAL");
  // Simulator commands and DNP3 requests travel separately. Without this wait the write could
  // reach the outstation before the scripted answer is in place.
  ASSERT_TRUE(sim->wait_for("^ok answer "));
  // A refusal by the outstation is reported in the point's own entry, inside a normal "params"
  // reply, not as an error of the whole request.
  EXPECT_EQ(write(R"({"bo": {"5": false}})"),
            R"({"params": {"points": {"bo": {"5": {"status": "LOCAL", "message": "Incorrect command", )"
            R"("detail": "Data point changed but not supported"}}}}})");

  // Output 4 reports flags 2 and output 50 was never reported: nothing is commanded, nothing waits.
  sim->send("set bo 4 0 0x02");
  const std::string offline = R"({"params": {"bo": {"4": {"value": null, "flags": 2, "present": true}}}})";
  // The agent must have learned flags 2 (restart without online) before the write. Until then it
  // would take output 4 as online and command it.
  ASSERT_EQ(scan_and_read(R"({"bo": {"4": 0}})", offline), offline);
  asked = std::chrono::steady_clock::now();
  EXPECT_EQ(write(R"({"bo": {"4": true, "50": true}})"),
            R"({"params": {"points": {"bo": {"4": )" + NOT_ONLINE + R"(, "50": )" + NOT_ONLINE + "}}}}");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);

  EXPECT_EQ(write(R"({"ai": {"0": 5}})"), READ_ONLY);
  // The group that comes last shapes the reply. With "ai" last the whole reply is the read-only
  // error, yet bo 3 has been operated, as the next line shows. With "ai" first, the error is just
  // that point's entry.
  EXPECT_EQ(write(R"({"bo": {"3": true}, "ai": {"0": 5}})"), READ_ONLY);
  EXPECT_TRUE(sim->wait_for("^command station=0 func=DIRECT_OPERATE kind=crob index=3 code=LATCH_ON "));
  EXPECT_EQ(write(R"({"ai": {"0": 5}, "bo": {"3": false}})"),
            R"({"params": {"points": {"ai": {"0": )" + READ_ONLY + R"(}, "bo": {"3": {"state": "SUCCESS"}}}}})");
  EXPECT_TRUE(sim->wait_for("^command station=0 func=DIRECT_OPERATE kind=crob index=3 code=LATCH_OFF "));
  // Searches what the simulator has printed for a command to either offline output. The closing
  // space keeps index 4 from matching longer numbers.
  EXPECT_FALSE(sim->seen("kind=crob index=(4|50) "));
}

TEST_F(Points, ACommandSentWithoutAnEchoIsAnErrorWithItsOwnStateWhateverCameBefore) {
  // The last command outcome of the process is a success; this command goes out and its echo never
  // comes: the stack's time-out is the verdict, and the outstation did act.
  EXPECT_EQ(write(R"({"bo": {"2": true}})"), R"({"params": {"points": {"bo": {"2": {"state": "SUCCESS"}}}}})");
  sim->send("fault silent 1");
  ASSERT_TRUE(sim->wait_for("^ok fault "));
  EXPECT_EQ(write(R"({"bo": {"6": true}})"), R"({"status": "ERROR", "message": "Error", "detail": "INIT"})");
  EXPECT_TRUE(sim->wait_for("^command station=0 func=DIRECT_OPERATE kind=crob index=6 ", 10s));
}

// An outstation that answers commands after 2.5 s, with a response timeout and command wait that
// give it room: the reply says what the outstation did.
TEST_F(Points, ACommandWaitLongerThanTheAnswerJudgesTheRealOutcome) {
  // The three times must stay in this order: the answer comes after 2500 ms, the stack gives up at
  // 3000 and the write stops waiting at 4000. If either limit were below 2500, the write would be
  // judged before the echo came.
  const std::string add = R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" +
                          std::to_string(sim->port(1)) +
                          R"(, "outstation_addr": 10, "master_addr": 1, "config": {"response_timeout_ms": 3000, )"
                          R"("command_wait_ms": 4000}}})";
  const std::string added = ask(add, 15s);
  ASSERT_NE(added.find(R"("oid": 2)"), std::string::npos) << added;
  const std::string online = R"({"params": {"bo": {"3": {"value": false, "flags": 1, "present": true}}}})";
  // A write to an output not yet reported is refused as not online, so the point must be seen
  // first.
  ASSERT_EQ(ask_until(R"({"op": "read", "oid": 2, "params": {"points": {"bo": {"3": 0}}}})", online), online);
  sim->send("answer bo 3 SUCCESS 2500");
  ASSERT_TRUE(sim->wait_for("^ok answer "));
  EXPECT_EQ(ask(R"({"op": "write", "oid": 2, "params": {"points": {"bo": {"3": true}}}})", 15s),
            R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})");
}

// Last: it stops the simulator and starts it again on the same ports.
TEST_F(Points, WithCommLostMarkedDeadDataHasNoValueUntilTheOutstationReportsAgain) {
  const std::string configured =
      ask(R"({"op": "configure", "oid": 1, "params": {"config": {"mark_comm_lost": true, "name": "sim 0"}}})");
  EXPECT_NE(configured.find(R"("mark_comm_lost": true, "name": "sim 0"}}})"), std::string::npos) << configured;
  const std::string described = ask(R"({"op": "describe", "oid": 1})");
  EXPECT_NE(described.find(R"("endpoint": "127.0.0.1:)" + std::to_string(sim->port(0))), std::string::npos)
      << described;

  // "extended" adds the "time" member to each entry.
  const std::string read = R"({"op": "read", "oid": 1, "params": {"extended": true, "points": {"ai": {"3": 0}}}})";
  // A static poll's value carries no time.
  const std::string live = R"({"params": {"ai": {"3": {"value": 103.5, "flags": 1, "present": true, "time": null}}}})";
  // Flags 5 are online (1) plus communication lost (4). The point stays present and only its value
  // goes.
  const std::string lost = R"({"params": {"ai": {"3": {"value": null, "flags": 5, "present": true, "time": null}}}})";
  EXPECT_EQ(ask_until(read, live), live);
  // Taken before the reset, since `sim` is null afterwards and the new simulator must listen where
  // the agent will reconnect.
  const std::string port = std::to_string(sim->port(0));
  sim.reset();
  EXPECT_EQ(ask_until(read, lost, 5s), lost);
  sim = std::make_unique<sim_harness::SimProcess>(std::vector<std::string>{"--port", port});
  ASSERT_TRUE(sim->wait_for("^ready ")) << sim->transcript();
  // The new process starts from the built-in database, so 103.5 returns once the agent has linked
  // up again; the longer limit leaves time for that.
  EXPECT_EQ(ask_until(read, live, 15s), live);
}

// A request of `size` bytes: {"op": "nothing", "pad": "aaa..."}.
std::string padded_request(size_t size) {
  // The fixed parts take 28 bytes, so a request of 1048576 gets 1048548 letters. `size` must be at
  // least 28, or the unsigned subtraction wraps around.
  const std::string start = R"({"op": "nothing", "pad": ")", end = R"("})";
  return start + std::string(size - start.size() - end.size(), 'a') + end;
}

// An extended read of `count` points under names that are not indices: each entry of its reply
// carries a time and a detail, some 140 bytes from 13 of request.
std::string huge_read(size_t count) {
  std::string points;
  for (size_t i = 0; i < count; ++i) points += (i ? ", \"x" : "\"x") + std::to_string(i) + "\": 0";
  return R"({"op": "read", "oid": 1, "params": {"extended": true, "points": {"ai": {)" + points + "}}}}";
}

TEST_F(Points, RequestsThatAskTooMuchAreRefusedWithinTheMemoryBound) {
  const std::string too_large = R"({"status": "ERROR", "message": "Reply too large", "detail": "The reply would )"
                                R"(hold more than 8388608 bytes, the most a client may leave unread; ask for less )"
                                R"(in one request"})";
  const std::string frame_too_large = R"({"status": "ERROR", "message": "Request too large", "detail": "A frame )"
                                      R"(may hold at most 1048576 bytes; this one was dropped"})";
  const std::string invalid = R"({"status": "ERROR", "message": "Invalid Operation", "detail": "This operation )"
                              R"(is not supported"})";
  const std::string read = huge_read(80'000);
  // The request has to fit in one frame; otherwise it would be refused for its own size and the
  // limit on replies would not be tested.
  ASSERT_LE(read.size(), size_t{1} << 20);
  struct Case {
    const char* name;
    std::string request;
    std::string reply;
    int clients;  // sending it at once, none reading until every reply has arrived
  };
  // The first two cases sit on either side of the frame limit. "Invalid Operation" shows that the
  // largest frame was parsed and its "op" looked up; one byte more and the frame is dropped
  // unread.
  const Case cases[] = {
      {"a frame of exactly 1 MiB", padded_request(1 << 20), invalid, 1},
      {"a frame of 1 MiB and 1 byte, whole in one write", padded_request((1 << 20) + 1), frame_too_large, 1},
      {"a read of 80,000 points, whose reply would be 11 MB", read, too_large, 1},
      {"that read from 16 clients that do not read", read, too_large, 16},
  };
  const long BOUND_KIB = test_support::resident_bound_kib(48 * 1024);
  // Measured once, before the first case, so growth adds up over the cases and memory kept from
  // one counts against the next. Sixteen replies of 11 MB built in full would be some 176 MB, far
  // above the 48 MiB allowance.
  const long before = test_support::resident_kib(agent->pid);
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<test_support::ControlClient>> clients;
    for (int i = 0; i < c.clients; ++i) {
      clients.push_back(std::make_unique<test_support::ControlClient>(control_port));
      ASSERT_TRUE(clients.back()->request(c.request)) << c.name;
    }
    // poll() waits until a reply is there without taking any of it, so the memory is measured
    // while all the clients still have unread replies.
    for (auto& client : clients) {
      pollfd p{client->fd, POLLIN, 0};
      EXPECT_EQ(::poll(&p, 1, 30'000), 1) << c.name;
    }
    EXPECT_LT(test_support::resident_kib(agent->pid) - before, BOUND_KIB) << c.name;
    for (auto& client : clients) EXPECT_EQ(client->reply(10s), c.reply) << c.name;
  }
}

}  // namespace
