// SPDX-License-Identifier: Apache-2.0
// The dispatcher's checks of what each operation's row says it takes, in the row's order, before
// its handler runs.
#include "agent/op_table.h"
#include "agent/request_members.h"
#include "agent_fixture.h"

namespace {

using Operations = AgentFixture;

// The detail is written as JSON so that its quotes are escaped as in a real reply. That text
// brings its own opening quote, which substr(1) drops because the literal before it already ends
// with one; its closing quote is kept.
std::string refusal(const OpRow& row, std::string_view detail) {
  return std::string(R"({"status": "ERROR", "message": ")").append(row.failed) + R"(", "detail": ")" +
         json::write(json::Value(detail)).substr(1) + "}";
}

TEST_F(Operations, EachRefusesTheMembersItTakesWhenTheyDoNotFit) {
  const std::string_view unregistered = R"(, "oid": 2)";
  // The loop follows the table itself, so a new row is checked without a change here.
  for (const OpRow& row : OPERATIONS) {
    SCOPED_TRACE(row.name);
    const std::string op = std::string(R"({"op": ")").append(row.name) + '"';
    // The params are a valid empty object, so that the oid is the only thing to refuse.
    if (row.oid == Takes::REQUIRED || row.oid == Takes::OPTIONAL) {
      EXPECT_EQ(ask(op + std::string(unregistered) + R"(, "params": {}})"), refusal(row, NOT_CONNECTED));
    }
    if (row.params == Takes::REQUIRED) {
      EXPECT_EQ(ask(op + R"(, "oid": 1, "params": [1]})"), refusal(row, NO_PARAMS));
    }
    if (row.params == Takes::OPTIONAL) {
      EXPECT_EQ(ask(op + R"(, "oid": 1, "params": [1]})"), refusal(row, PARAMS_NOT_OBJECT));
    }
    // Both members are wrong here, and the row's params_first decides which of the two is named.
    if (row.oid == Takes::REQUIRED && row.params == Takes::REQUIRED) {
      EXPECT_EQ(ask(op + std::string(unregistered) + "}"), refusal(row, row.params_first ? NO_PARAMS : NOT_CONNECTED));
    }
  }
  // No refusal may have got as far as a handler: nothing was waited for or sent to the stack, and
  // outstation 1 is still registered.
  EXPECT_TRUE(waits_.empty());
  EXPECT_TRUE(stack_->device_calls.empty());
  EXPECT_EQ(agent_.outstations().size(), 1u);
}

TEST_F(Operations, OptionalMembersMayBeAbsentOrNull) {
  stack_->device_delay_ms = 5;
  // The first text leaves "params" out and the second sends null; both must act as the defaults
  // do.
  for (const char* params : {"", R"(, "params": null)"}) {
    EXPECT_EQ(ask(std::string(R"({"op": "freeze", "oid": 1)") + params + "}"),
              R"({"params": {"result": "SUCCESS", "clear": false, "ack": true}})");
    EXPECT_EQ(ask(std::string(R"({"op": "health", "oid": null)") + params + "}"), ask(R"({"op": "health"})"));
  }
}

}  // namespace
