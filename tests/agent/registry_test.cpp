// SPDX-License-Identifier: Apache-2.0
#include "agent_fixture.h"
#include "stdout_capture.h"

namespace {

using RegistryOps = AgentFixture;

// Sends JSON requests through the agent and compares whole replies as text, so member order and
// spacing count too. After a reply, the tests look at the registry in agent_ and at the counters
// of the fixture's stack_, fast_ and slow_, because a right answer alone does not show that the
// action took place, or took place once. Requests within a test build on each other: a second
// delete or a later scan sees what the earlier ones left behind.
const char* status_one =
    R"({"params": {"Outstations Connected": 1, "Outstations": {"1": {"oid": 1, "IP Address": "127.0.0.1", )"
    R"("Port": 20000, "Outstation Address": 10, "Master Address": 1}}}})";

}  // namespace

TEST_F(RegistryOps, StatusListsTheRegisteredMasters) {
  EXPECT_EQ(ask(R"({"op": "status", "rid": 17})"), status_one);
  // Emptied directly, without a delete request, so that the reply for no outstations is seen: the
  // count is 0 and "Outstations" stays an object instead of going missing.
  agent_.outstations().clear();
  EXPECT_EQ(ask(R"({"op": "status"})"), R"({"params": {"Outstations Connected": 0, "Outstations": {}}})");
}

TEST_F(RegistryOps, DeleteDisablesAndUnregistersOnce) {
  StdoutCapture out;
  EXPECT_EQ(ask(R"({"op": "delete", "oid": 1, "params": {"why": "done"}})"),
            R"({"params": {"why": "done", "result": "Outstation Deleted"}})");
  EXPECT_EQ(stack_->disables, 1);
  EXPECT_TRUE(agent_.outstations().empty());
  EXPECT_EQ(
      ask(R"({"op": "delete", "oid": 1, "params": {}})"),
      R"({"status": "ERROR", "message": "Delete Failed", "detail": "The specified outstation is not connected"})");
  // Both deletes ran under the capture, so a single "Deleting" shows that the refused one stopped
  // before that message.
  const auto lines = out.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Deleting"), 1);
}

TEST_F(RegistryOps, DeleteWithoutParamsStillRemoves) {
  EXPECT_EQ(ask(R"({"op": "delete", "oid": 1})"), R"({"params": {"result": "Outstation Deleted"}})");
  EXPECT_TRUE(agent_.outstations().empty());
}

TEST_F(RegistryOps, ScanDemandsTheNamedScanAndEchoesParams) {
  EXPECT_EQ(ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_fast"}})"),
            R"({"params": {"scan_type": "scan_fast"}})");
  EXPECT_EQ(ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_slow"}})"),
            R"({"params": {"scan_type": "scan_slow"}})");
  EXPECT_EQ(ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_all"}})"),
            R"({"params": {"scan_type": "scan_all"}})");
  EXPECT_EQ(fast_->demands, 1);
  EXPECT_EQ(slow_->demands, 1);
  EXPECT_EQ(stack_->all_objects_scans, (std::vector<std::pair<int, int>>{{2, 1}}));

  // Anything else scans nothing but still succeeds.
  EXPECT_EQ(ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "SCAN_FAST"}})"),
            R"({"params": {"scan_type": "SCAN_FAST"}})");
  // With nothing to echo, the reply falls back to a plain status instead of an empty "params".
  EXPECT_EQ(ask(R"({"op": "scan", "oid": 1, "params": {}})"), R"({"status": "SUCCESS"})");
  // One fast and one slow demand came from the named scans above; a sum still at 2 shows that
  // "SCAN_FAST" was not matched regardless of case.
  EXPECT_EQ(fast_->demands + slow_->demands, 2);
  EXPECT_EQ(stack_->all_objects_scans.size(), 1u);

  // The oid must be a JSON integer: the text "1" finds no outstation, although oid 1 is
  // registered.
  EXPECT_EQ(ask(R"({"op": "scan", "oid": "1", "params": {"scan_type": "scan_fast"}})"),
            R"({"status": "ERROR", "message": "Scan Failed", "detail": "The specified outstation is not connected"})");
  EXPECT_EQ(ask(R"({"op": "scan", "oid": 1})"),
            R"({"status": "ERROR", "message": "Scan Failed", "detail": "The request has no \"params\" object"})");
  EXPECT_EQ(fast_->demands, 1);
}

TEST_F(RegistryOps, AFailedAddRepliesWithItsReasonAndUsesUpItsIdentifier) {
  StdoutCapture out;
  // Without params nothing is built and no identifier is used.
  EXPECT_EQ(ask(R"({"op": "add"})"),
            R"({"status": "ERROR", "message": "Add Failed", "detail": "The request has no \"params\" object"})");
  const std::pair<const char*, const char*> cases[] = {
      {R"({"ipport": 20000, "outstation_addr": 10, "master_addr": 1})", "ipaddr must be a text"},
      {R"({"ipaddr": "127.0.0.1", "ipport": "20000", "outstation_addr": 10, "master_addr": 1})",
       "ipport must be an integer from 0 to 65535"},
      {R"({"ipaddr": "127.0.0.1", "ipport": 70000, "outstation_addr": 10, "master_addr": 1})",
       "ipport must be an integer from 0 to 65535"},
      {R"({"ipaddr": "", "ipport": 20000, "outstation_addr": 10, "master_addr": 1})", "ipaddr must not be empty"},
  };
  for (const auto& [params, why] : cases) {
    EXPECT_EQ(ask(std::string(R"({"op": "add", "params": )") + params + "}"),
              std::string(R"({"status": "ERROR", "message": "Add Failed", "detail": ")") + why + "\"}")
        << params;
  }
  EXPECT_EQ(agent_.outstations().size(), 1u);
  // The four refused adds in the table account for the move to 5, one identifier each; the add
  // without params does not count.
  EXPECT_EQ(agent_.outstations().next_oid(), 5);
  const auto lines = out.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: ipaddr must be a text"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: ipaddr must not be empty"), lines.end());
}
