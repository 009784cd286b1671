// SPDX-License-Identifier: Apache-2.0
#include "agent_fixture.h"

using namespace std::chrono_literals;

namespace {

class Health : public AgentFixture {
 protected:
  Health() {
    // The agent reads the time through the fixture's now_, so a test moves the clock by assigning
    // to it and no real time has to pass.
    agent_.set_clock([this] { return now_; });
  }

  // Starting 1000 s after the clock's zero leaves room for time points in the past, such as an
  // integrity poll 61 s ago.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + 1000s;
};

}  // namespace

TEST_F(Health, BeforeAnyFragmentEverythingIsNullAndStale) {
  // The counters start at 0, but the ages and "iin" are null, so "never received" cannot be
  // mistaken for an age of zero seconds. Stale is true although "responding" is too: having no
  // data is enough.
  EXPECT_EQ(ask(R"({"op": "health"})"),
            R"({"params": {"Outstations": {"1": {"oid": 1, "channel": "CLOSED", "online": false, )"
            R"("data_age_s": null, "integrity_age_s": null, "iin": null, "connects": 0, "disconnects": 0, )"
            R"("timeouts": 0, "bad_responses": 0, "unsolicited": 0, "stale": true, "responding": true, )"
            R"("last_channel_error": null, "endpoint_conflicts": 0}}}})");
}

TEST_F(Health, AgesAndTheStaleRuleFollowTheClock) {
  auto& s = stack_->statistics;
  s.online = true;
  s.numConnects = 2;
  s.numDisconnects = 1;
  s.numResponseTimeouts = 3;
  s.numBadResponses = 4;
  s.numUnsolicited = 5;
  // The reply joins the two octets into one number with the first as the high one: 0x80 * 256 +
  // 0x02 = 32770.
  s.lastIIN = dnp3::IINField{0x80, 0x02};  // IIN1.7 restart, IIN2.1 object unknown
  // The integrity poll is 61 s older than the last fragment, so in all the cases below
  // "integrity_age_s" is "data_age_s" plus 61.
  s.lastIntegrity = now_ - 61s;
  s.lastFragment = now_;
  const std::string fixed = R"({"params": {"Outstations": {"1": {"oid": 1, "channel": "CLOSED", "online": true, )";
  const std::string counts =
      R"(, "iin": 32770, "connects": 2, "disconnects": 1, "timeouts": 3, "bad_responses": 4, "unsolicited": 5, )";
  struct Case {
    std::chrono::milliseconds later;
    const char* ages;
    const char* stale;
  };
  // The ages are rounded to tenths for display: 1249 ms gives 1.2 and 1250 ms gives 1.3. Staleness
  // is judged on the exact age, so 45000 ms and 45001 ms look the same but differ in "stale".
  const Case cases[] = {
      {0ms, R"("data_age_s": 0.0, "integrity_age_s": 61.0)", "false"},
      {1249ms, R"("data_age_s": 1.2, "integrity_age_s": 62.2)", "false"},
      {1250ms, R"("data_age_s": 1.3, "integrity_age_s": 62.3)", "false"},  // halves round up
      {45000ms, R"("data_age_s": 45.0, "integrity_age_s": 106.0)", "false"},
      // Stale once the data is older than 45 s, even while the display rounds to 45.0.
      {45001ms, R"("data_age_s": 45.0, "integrity_age_s": 106.0)", "true"},
      {90000ms, R"("data_age_s": 90.0, "integrity_age_s": 151.0)", "true"},
  };
  const auto fragment = now_;
  for (const Case& c : cases) {
    // Each case counts from the saved time of the fragment and not from the case before, so rows
    // can be added or reordered freely.
    now_ = fragment + c.later;
    EXPECT_EQ(ask(R"({"op": "health", "oid": 1})"),
              std::string(fixed)
                  .append(c.ages)
                  .append(counts)
                  .append(R"("stale": )")
                  .append(c.stale)
                  .append(R"(, "responding": true, "last_channel_error": null, "endpoint_conflicts": 0}}}})"))
        << c.later.count();
  }
  // Fresh data from an outstation that is no longer online is stale all the same.
  s.online = false;
  // With the clock back at the fragment its age is 0, so only the missing connection can make the
  // data stale.
  now_ = fragment;
  EXPECT_NE(ask(R"({"op": "health"})").find(R"("stale": true)"), std::string::npos);
  // So is fresh data from an outstation that left a request unanswered since.
  s.online = true;
  s.responding = false;
  EXPECT_NE(ask(R"({"op": "health"})").find(R"("stale": true, "responding": false)"), std::string::npos);
}

TEST_F(Health, AnOidThatSelectsNoOutstationIsRefused) {
  const char* refused =
      R"({"status": "ERROR", "message": "Health Failed", "detail": "The specified outstation is not connected"})";
  // Text, fractions, arrays and booleans are not converted to an oid, even where they resemble 1;
  // they get the same refusal as the unknown number 2.
  for (const char* oid : {"2", R"("1")", "1.5", "[1]", "true"}) {
    EXPECT_EQ(ask(std::string(R"({"op": "health", "oid": )") + oid + "}"), refused) << oid;
  }
  // Asking about all outstations when there are none succeeds with an empty object; only an oid
  // that selects nothing is refused.
  agent_.outstations().clear();
  EXPECT_EQ(ask(R"({"op": "health"})"), R"({"params": {"Outstations": {}}})");
}
