// SPDX-License-Identifier: Apache-2.0
// Commands that tell the truth: against an outstation with a 300 ms response timeout and a 600 ms
// command wait, slow, late or mute, answering each output with its own status, every "write" and
// "operate" reply agrees with what the simulator says it carried out.
#include <regex>

#include "agent_with_sim.h"

namespace {

using namespace agent_e2e;

// The outstation's settings: no periodic scans and no unsolicited reports, so that nothing but the
// commands of a case crosses the link while the case runs.
std::string add_quiet(uint16_t port, int response_timeout_ms, int command_wait_ms) {
  return R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(port) +
         R"(, "outstation_addr": 10, "master_addr": 1, "config": {"response_timeout_ms": )" +
         std::to_string(response_timeout_ms) + R"(, "command_wait_ms": )" + std::to_string(command_wait_ms) +
         R"(, "class1_period_s": null, "all_classes_period_s": null, "unsolicited": false}}})";
}

class Commands : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    start({"--port-count", "2", "--points", "30"});
    ASSERT_NE(ask(add_quiet(sim->port(0), 300, 600), 15s).find(R"("oid": 1)"), std::string::npos);
    const std::string online = R"({"params": {"bo": {"29": {"value": false, "flags": 1, "present": true}}, )"
                               R"("ao": {"29": {"value": 290.0, "flags": 1, "present": true}}}})";
    ASSERT_EQ(
        ask_until(R"({"op": "read", "oid": 1, "params": {"points": {"bo": {"29": 0}, "ao": {"29": 0}}}})", online),
        online);
  }
  static void TearDownTestSuite() { stop(); }

  // Sends a stdin command to the simulator and waits for its "ok".
  static void sim_command(const std::string& line) {
    sim->send(line);
    ASSERT_TRUE(sim->wait_for("^ok ")) << line;
  }
};

// What the simulator did with a point: carried it out (an OPERATE or DIRECT_OPERATE it answered,
// or would have answered, SUCCESS), or not.
enum class Done { YES, NO, EITHER };

struct Cell {
  const char* fault;   // "slow": every frame 25 ms longer; "late": 200 ms longer, past the timeout; "mute"
  const char* answer;  // the output's answer status, or NO_ANSWER: carried out, the echo never sent
  const char* form;    // "direct", "select", "pulse" or "float"
  const char* op;      // "write" or "operate"
  // operate: the point's result; write: the point's entry, or the whole reply when it is an error.
  const char* expected;
  Done done;
};

const char* INCORRECT = R"(", "message": "Incorrect command", "detail": "Data point changed but not supported"})";

// Pairwise over fault, answer, form and op (and three more "write" cells for the forms of the
// first report: a select-before-operate, an echo that never comes, a float).
const Cell CELLS[] = {
    {"slow", "SUCCESS", "direct", "operate", "SUCCESS", Done::YES},
    {"slow", "LOCAL", "pulse", "write", "LOCAL", Done::NO},
    {"slow", "NO_SELECT", "float", "operate", "REFUSED", Done::NO},
    {"slow", "NOT_SUPPORTED", "select", "write", "NOT_SUPPORTED", Done::NO},
    {"slow", "NO_ANSWER", "pulse", "operate", "UNKNOWN", Done::YES},
    {"slow", "SUCCESS", "pulse", "operate", "SUCCESS", Done::YES},
    {"slow", "LOCAL", "direct", "operate", "REFUSED", Done::NO},
    {"slow", "NOT_SUPPORTED", "float", "operate", "REFUSED", Done::NO},
    {"slow", "NO_SELECT", "select", "operate", "REFUSED", Done::NO},
    {"slow", "NO_ANSWER", "float", "operate", "UNKNOWN", Done::YES},
    {"slow", "SUCCESS", "select", "write", R"({"state": "SUCCESS"})", Done::YES},
    {"slow", "NO_ANSWER", "direct", "write", "INIT", Done::YES},
    {"slow", "SUCCESS", "float", "write", R"({"status": "SUCCESS"})", Done::YES},
    {"late", "NOT_SUPPORTED", "pulse", "operate", "UNKNOWN", Done::NO},
    {"late", "NO_SELECT", "direct", "write", "INIT", Done::NO},
    {"late", "NO_ANSWER", "select", "write", "INIT", Done::NO},
    {"late", "LOCAL", "float", "operate", "UNKNOWN", Done::NO},
    {"late", "SUCCESS", "select", "operate", "FAILED", Done::NO},
    {"late", "SUCCESS", "direct", "operate", "UNKNOWN", Done::YES},
    {"mute", "LOCAL", "select", "operate", "FAILED", Done::NO},
    {"mute", "SUCCESS", "float", "write", "INIT", Done::YES},
    {"mute", "NO_ANSWER", "direct", "operate", "UNKNOWN", Done::YES},
    {"mute", "NO_SELECT", "pulse", "operate", "UNKNOWN", Done::NO},
    {"mute", "NOT_SUPPORTED", "direct", "operate", "UNKNOWN", Done::NO},
};

std::string value_of(const std::string& form) {
  if (form == "direct") return "true";
  if (form == "select") return R"({"code": "TRIP", "mode": "select"})";
  if (form == "pulse") return R"({"code": "PULSE_ON", "on_ms": 100})";
  return R"({"value": 2.5, "type": "float"})";
}

// Whether a reply says the point was carried out (YES), was not (NO), or may have been.
Done claimed(const Cell& c, const std::string& reply) {
  if (std::string(c.op) == "operate") {
    if (reply.find(R"("result": "SUCCESS")") != std::string::npos) return Done::YES;
    if (reply.find(R"("result": "UNKNOWN")") != std::string::npos) return Done::EITHER;
    return Done::NO;
  }
  if (reply.find(R"("detail": "INIT")") != std::string::npos) return Done::EITHER;
  if (reply.find("Incorrect command") != std::string::npos) return Done::NO;
  return reply.find(R"({"params")") == 0 ? Done::YES : Done::NO;
}

TEST_F(Commands, EveryReplyAgreesWithWhatTheOutstationCarriedOut) {
  int index = 0;
  std::vector<std::pair<const Cell*, int>> ran;
  for (const Cell& c : CELLS) {
    const std::string fault = c.fault;
    const std::string kind = std::string(c.form) == "float" ? "ao" : "bo";
    const std::string at = std::to_string(index);
    SCOPED_TRACE(std::string(c.fault) + " " + c.answer + " " + c.form + " " + c.op + " at " + kind + " " + at);
    sim_command("answer " + kind + " " + at + " " + c.answer);
    sim_command(fault == "slow" ? "fault delay:25" : fault == "late" ? "fault delay:200" : "fault mute");
    const std::string reply = ask(R"({"op": ")" + std::string(c.op) + R"(", "oid": 1, "params": {"points": {")" + kind +
                                      R"(": {")" + at + R"(": )" + value_of(c.form) + "}}}}",
                                  10s);
    const std::string op = c.op;
    if (op == "operate") {
      EXPECT_NE(reply.find(R"("result": ")" + std::string(c.expected) + R"(")"), std::string::npos) << reply;
    } else if (std::string(c.expected) == "INIT") {
      EXPECT_EQ(reply, R"({"status": "ERROR", "message": "Error", "detail": "INIT"})");
    } else if (c.expected[0] == '{') {
      EXPECT_EQ(reply, R"({"params": {"points": {")" + kind + R"(": {")" + at + R"(": )" + c.expected + "}}}}");
    } else {
      EXPECT_EQ(reply, R"({"params": {"points": {")" + kind + R"(": {")" + at + R"(": {"status": ")" + c.expected +
                           INCORRECT + "}}}}");
    }
    const Done said = claimed(c, reply);
    EXPECT_TRUE(said == Done::EITHER || said == c.done) << reply;
    // A late answer still on its way reaches the next case with a sequence number no longer expected.
    ran.emplace_back(&c, index++);
  }
  sim_command("fault off");
  // What the simulator carried out: an OPERATE or DIRECT_OPERATE of the point with status SUCCESS.
  for (const auto& [c, at] : ran) {
    const std::string kind = std::string(c->form) == "float" ? "ao" : "crob";
    const std::string carried = "^command station=0 func=(OPERATE|DIRECT_OPERATE) kind=" + kind +
                                " index=" + std::to_string(at) + " .*status=SUCCESS";
    EXPECT_EQ(sim->seen(carried), c->done == Done::YES)
        << c->fault << " " << c->answer << " " << c->form << " " << c->op << " at " << at;
  }
}

TEST_F(Commands, AnOperateOfThreePointsToAnOutstationMutedAfterTheFirstHasThreeEntries) {
  sim_command("fault mute:1");
  const std::string reply =
      ask(R"({"op": "operate", "oid": 1, "params": {"points": {"bo": {"26": true, "27": true, "28": true}}}})", 10s);
  sim_command("fault off");
  const std::regex entries(
      R"(\{"status": "ERROR", "message": "Operate Failed", "detail": "2 of 3 points not carried out", )"
      R"("params": \{"points": \{"bo": \{"26": \{"result": "SUCCESS", "state": "SUCCESS", "status": "SUCCESS", "ms": \d+\}, )"
      R"("27": \{"result": "UNKNOWN", "state": "INIT", "status": "UNDEFINED", "ms": \d+\}, )"
      R"("28": \{"result": "UNKNOWN", "state": "INIT", "status": "UNDEFINED", "ms": \d+\}\}\}\}\})");
  EXPECT_TRUE(std::regex_match(reply, entries)) << reply;
  // Muted, yet still reading: the outstation carried out all three.
  for (const char* at : {"26", "27", "28"})
    EXPECT_TRUE(sim->seen(std::string("^command station=0 func=DIRECT_OPERATE kind=crob index=") + at + " ")) << at;
}

// A time sync whose first answer comes 16 s late, within a 17 s response timeout: answered when the
// task ends, however long after 15 s that is. Sixteen seconds: the plain build only.
TEST_F(Commands, ATimeSyncWaitsForItsOwnResponseTimeout) {
#ifndef PLAIN_BUILD
  GTEST_SKIP() << "sixteen seconds: run in the plain build only";
#endif
  ASSERT_NE(ask(add_quiet(sim->port(1), 17000, 17000), 15s).find(R"("oid": 2)"), std::string::npos);
  const std::string online = R"({"params": {"bo": {"0": {"value": true, "flags": 129, "present": true}}}})";
  ASSERT_EQ(ask_until(R"({"op": "read", "oid": 2, "params": {"points": {"bo": {"0": 0}}}})", online), online);
  sim_command("@1 fault late:16000");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ask(R"({"op": "timesync", "oid": 2, "params": {"method": "lan"}})", 40s),
            R"({"params": {"result": "SUCCESS", "method": "lan", "delay_ms": null}})");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 16s);
}

}  // namespace
