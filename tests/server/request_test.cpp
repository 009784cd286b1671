// SPDX-License-Identifier: Apache-2.0
// Reply envelopes, and the dispatcher's own replies with the waits replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "agent/agent.h"
#include "server/request.h"

namespace {

// Checks the reply text a request ends up with, first by setting replies on a request directly and
// then by sending payloads through an agent that runs without its server. A request parses its
// payload when it is built and keeps the reply that was set last, which is turned into text on
// demand. The dispatcher tests replace the agent's waiting with a recorder, so they can check how
// long it would have waited without spending that time.
TEST(Request, Envelopes) {
  Request r(R"({"op": "status"})");
  ASSERT_TRUE(r.req);
  EXPECT_FALSE(r.resp);
  // A handler that sets no reply still yields a well-formed error, so the client gets an answer.
  EXPECT_EQ(r.reply_text(), R"({"status": "ERROR", "message": "Internal error: no response"})");

  const struct {
    std::function<void(Request&)> set;
    const char* reply;
  } cases[] = {
      {[](Request& q) { q.error("Bad", "worse"); }, R"({"status": "ERROR", "message": "Bad", "detail": "worse"})"},
      {[](Request& q) { q.error("Bad"); }, R"({"status": "ERROR", "message": "Bad"})"},
      {[](Request& q) { q.error("", "only detail"); }, R"({"status": "ERROR", "detail": "only detail"})"},
      {[](Request& q) { q.error(); }, R"({"status": "ERROR"})"},
      {[](Request& q) { q.success(); }, R"({"status": "SUCCESS"})"},
      {[](Request& q) { q.success(json::Object{}); }, R"({"status": "SUCCESS"})"},
      {[](Request& q) {
         q.success(json::Object{{"result", "Outstation Deleted"}});
       },
       R"({"params": {"result": "Outstation Deleted"}})"},
      // The last call decides.
      {[](Request& q) {
         q.success(json::Object{{"a", 1}});
         q.error("Late");
       },
       R"({"status": "ERROR", "message": "Late"})"},
      {[](Request& q) {
         q.error("Early");
         q.success();
       },
       R"({"status": "SUCCESS"})"},
  };
  // One request runs through all the rows, so each row also shows that nothing is left from the
  // one before: the bare error() after "only detail" carries no detail. A success with members is
  // sent as "params" without a status, while an empty object gives the plain status.
  for (const auto& c : cases) {
    c.set(r);
    EXPECT_EQ(r.reply_text(), c.reply);
  }
}

TEST(Request, ParseErrorUsesMsg) {
  Request r(R"({"op": "status")");
  EXPECT_FALSE(r.req);
  // The raw string needs the delimiter x because the text itself contains a closing parenthesis
  // followed by a quote. Here the key is "msg", where the other errors use "message".
  EXPECT_EQ(
      r.reply_text(),
      R"x({"status": "ERROR", "msg": "Error parsing request", "detail": "Missing a comma or '}' after an object member. (at offset 15)"})x");
}

class Dispatcher : public ::testing::Test {
 protected:
  Dispatcher() {
    // Notes the requested time and returns at once instead of sleeping.
    agent_.waits().by_hand = [this](std::chrono::milliseconds s) { waits_.push_back(s); };
  }
  std::string reply(std::string_view payload) {
    Request r{std::string(payload)};
    // A payload that did not parse skips the dispatcher, and its reply is the parse error already
    // set.
    if (r.req) agent_.req_handler(r);
    return r.reply_text();
  }
  Agent agent_{Agent::WithoutServer{}};
  std::vector<std::chrono::milliseconds> waits_;
};

// An op that is absent or null counts as missing; any other value that is not a known name, even
// false, an empty text or a list, is an invalid operation. Names are case-sensitive.
TEST_F(Dispatcher, OwnReplies) {
  const std::string missing = R"({"status": "ERROR", "message": "Request error: missing op"})";
  const std::string invalid =
      R"({"status": "ERROR", "message": "Invalid Operation", "detail": "This operation is not supported"})";
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"{}", missing},
      {R"({"op": null, "oid": 1})", missing},
      {R"({"oid": 1, "rid": 17})", missing},
      {R"({"op": ""})", invalid},
      {R"({"op": false})", invalid},
      {R"({"op": "Stop"})", invalid},
      {R"({"op": "STATUS"})", invalid},
      {R"({"op": ["stop"]})", invalid},
      {R"({"op": {"op": "stop"}})", invalid},
      {"null",
       R"({"status": "ERROR", "message": "Request error: not an object", "detail": "A request must be a JSON object; this one is null"})"},
      {"3.5",
       R"({"status": "ERROR", "message": "Request error: not an object", "detail": "A request must be a JSON object; this one is a number"})"},
      {"true",
       R"({"status": "ERROR", "message": "Request error: not an object", "detail": "A request must be a JSON object; this one is a boolean"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply(c.in), c.out) << c.in;
  // "Stop" and ["stop"] in particular must not have begun a shutdown.
  EXPECT_TRUE(waits_.empty());
  EXPECT_FALSE(agent_.stopped());
}

// The list given as oid does not matter to stop. The reply is a success, and exactly one wait of
// three seconds is asked for.
TEST_F(Dispatcher, StopWaitsThreeSecondsThenStops) {
  EXPECT_EQ(reply(R"({"op": "stop", "oid": [1], "rid": 9})"), R"({"status": "SUCCESS"})");
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)});
  EXPECT_TRUE(agent_.stopped());
}

}  // namespace
