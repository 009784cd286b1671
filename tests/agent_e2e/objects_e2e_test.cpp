// SPDX-License-Identifier: Apache-2.0
// Requests of chosen objects against the agent binary and the outstation simulator: class
// assignments from the config at link-up and again after the outstation restarts, the
// "assign_class" operation and its refusal, polls of events by class and of static ranges, and
// device attributes read at link-up, on demand and in "describe". One agent, one simulator and
// one "add" for the group; the cases run in order.
#include <string>

#include "agent_with_sim.h"

namespace {

using namespace agent_e2e;

class Objects : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    start({"--attribute", "252=Acme Ltd"});
    // No scans and no unsolicited reports: only polls take events from the outstation.
    const std::string add = R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" +
                            std::to_string(sim->port(0)) +
                            R"(, "outstation_addr": 10, "master_addr": 1, "config": {"class1_period_s": null, )"
                            R"("all_classes_period_s": null, "unsolicited": false, "read_attributes": true, )"
                            R"("assign_class": [{"class": 2, "points": {"ai": [0, 9]}}]}}})";
    ASSERT_NE(ask(add).find(R"("oid": 1)"), std::string::npos);
  }
  static void TearDownTestSuite() { stop(); }

  // The reply to a poll of one event class (1 to 3).
  static std::string poll_class(int event_class) {
    return ask(R"({"op": "poll", "oid": 1, "params": {"objects": [{"group": 60, "variation": )" +
               std::to_string(event_class + 1) + "}]}}");
  }
  static bool has_event(const std::string& reply, const std::string& kind, int index) {
    return reply.find(R"("kind": ")" + kind + R"(", "index": )" + std::to_string(index) + ",") != std::string::npos;
  }
};

TEST_F(Objects, ConfiguredClassesHoldAfterLinkUpAndAfterARestart) {
  ASSERT_TRUE(sim->wait_for("^assign station=0 class=2 kind=ai indexes=0\\.\\.9")) << sim->transcript();
  sim->send("set ai 0 55.5");
  ASSERT_TRUE(sim->wait_for("^ok set kind=ai"));
  EXPECT_FALSE(has_event(poll_class(1), "ai", 0));
  const std::string second = poll_class(2);
  EXPECT_TRUE(has_event(second, "ai", 0)) << second;

  // The restart forgets the assignment; the next response's IIN1.7 has the agent send it again.
  sim->send("restart");
  ASSERT_TRUE(sim->wait_for("^ok restart"));
  poll_class(3);
  ASSERT_TRUE(sim->wait_for("^assign station=0 class=2 kind=ai indexes=0\\.\\.9")) << sim->transcript();
  sim->send("set ai 3 7.5");
  ASSERT_TRUE(sim->wait_for("^ok set kind=ai"));
  EXPECT_FALSE(has_event(poll_class(1), "ai", 3));
  const std::string again = poll_class(2);
  EXPECT_TRUE(has_event(again, "ai", 3)) << again;
}

TEST_F(Objects, AssignClassOperationAndItsRefusal) {
  EXPECT_EQ(ask(R"({"op": "assign_class", "oid": 1, "params": {"class": 3, "points": {"bi": [4, 4]}}})"),
            R"({"params": {"class": 3, "points": {"bi": [4, 4]}, "result": "SUCCESS"}})");
  sim->send("set bi 4 1");
  ASSERT_TRUE(sim->wait_for("^ok set kind=bi"));
  const std::string third = poll_class(3);
  EXPECT_TRUE(has_event(third, "bi", 4)) << third;

  EXPECT_EQ(ask(R"({"op": "assign_class", "oid": 1, "params": {"class": 1, "points": {"ai": [0, 50]}}})"),
            R"({"status": "ERROR", "message": "Assign Class Failed", "detail": "The outstation refused the request: )"
            R"(IIN2.2 parameter error"})");
  EXPECT_EQ(ask(R"({"op": "assign_class", "oid": 1, "params": {"class": 4, "points": {"ai": "all"}}})"),
            R"({"status": "ERROR", "message": "Assign Class Failed", "detail": "params.class must be 0 (no events), )"
            R"(1, 2 or 3"})");
}

TEST_F(Objects, PollsOfStaticRangesAndRefusedGroups) {
  const std::string reply = ask(R"({"op": "poll", "oid": 1, "params": {"objects": [{"group": 30, "range": [1, 2]}]}})");
  EXPECT_NE(reply.find(R"("read": {"ai": {"1": {"value": 101.5, "flags": 1, "present": true, "time": )"),
            std::string::npos)
      << reply;
  EXPECT_EQ(
      ask(R"({"op": "poll", "oid": 1, "params": {"objects": [{"group": 12, "variation": 1}]}})"),
      R"({"status": "ERROR", "message": "Poll Failed", "detail": "params.objects[0].group 12 cannot be polled"})");
}

TEST_F(Objects, AttributesOnDemandAndInTheDescription) {
  EXPECT_EQ(ask(R"({"op": "attributes", "oid": 1, "params": {"variations": [252, 239]}})"),
            R"({"params": {"result": "SUCCESS", "attributes": {"252": {"name": "device_manufacturer_name", )"
            R"("type": "VSTR", "value": "Acme Ltd"}, "239": {"name": "number_of_binary_inputs", "type": "UINT", )"
            R"("value": 10}}}})");
  EXPECT_EQ(ask(R"({"op": "attributes", "oid": 1, "params": {"variations": [244]}})"),
            R"({"status": "ERROR", "message": "Attributes Failed", "detail": "The outstation refused the request: )"
            R"(IIN2.0 function code not supported"})");
  // The last successful read: the one above, not the full read at link-up.
  const std::string described = ask(R"({"op": "describe", "oid": 1})");
  EXPECT_NE(described.find(R"("attributes": {"252": {"name": "device_manufacturer_name", "type": "VSTR", )"
                           R"("value": "Acme Ltd"}, "239")"),
            std::string::npos)
      << described;
  EXPECT_NE(described.find(R"("read_attributes": true, "assign_class": [{"class": 2, "points": {"ai": [0, 9]}}])"),
            std::string::npos)
      << described;
}

}  // namespace
