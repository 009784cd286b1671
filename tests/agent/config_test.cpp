// SPDX-License-Identifier: Apache-2.0
// Per-outstation settings: "add" with "config", "configure", "describe", the command wait, comm-lost
// marking and extended reads, on a master over a fake stack.
#include "agent/outstation_settings.h"
#include "agent_fixture.h"
#include "stdout_capture.h"

using namespace std::chrono_literals;

namespace {

// Sends JSON requests to an agent whose master runs on a fake stack, and compares the replies, the
// point tables and what the stack recorded. The helpers wrap a config text into a "configure" or
// "add" request, while fault_of skips the agent and applies a config directly to the defaults.
// Within a test the settings build up: each accepted "configure" starts from what the earlier ones
// left, so the order of the requests matters.
class Settings : public AgentFixture {
 protected:
  // The config is pasted in as raw JSON, so a broken text would spoil the whole request. The two
  // closing braces end "params" and the request itself.
  std::string configure(const std::string& config) {
    return ask(R"({"op": "configure", "oid": 1, "params": {"config": )" + config + "}}");
  }
  std::string add_with(const std::string& config) {
    return ask(R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": 20000, "outstation_addr": 10, )"
               R"("master_addr": 1, "config": )" +
               config + "}}");
  }
};

// Each call starts from a fresh OutstationConfig, so cases cannot influence each other and limits
// that depend on a second member are checked against its default.
std::string fault_of(const std::string& config) {
  auto parsed = json::parse(config);
  const auto applied = apply_config(std::get<json::Value>(parsed), OutstationConfig{});
  return applied ? "(accepted)" : applied.error().detail;
}

}  // namespace

TEST(ConfigMembers, EachBadMemberIsNamedWithWhatItMustBe) {
  // Some cases fail only in combination with a default. A wait of 1500 ms lies within 500 to 60000
  // but is below the default response timeout of 2000 ms. Mode "select" alone keeps the default
  // wait of 2000 ms, yet needs twice the timeout, 2 * 2000 = 4000 ms, which is the wait used in
  // the last accepted case.
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "config must be an object"},
      {R"({"class1_period": 5})", "config has an unknown member \"class1_period\""},
      {R"({"class1_period_s": 0})", "config.class1_period_s must be a positive integer of seconds"},
      {R"({"class2_period_s": 1.5})", "config.class2_period_s must be a positive integer"},
      {R"({"all_classes_period_s": "60"})", "config.all_classes_period_s must be a positive integer"},
      {R"({"response_timeout_ms": 99})", "config.response_timeout_ms must be an integer from 100 to 60000"},
      {R"({"keep_alive_s": null})", "config.keep_alive_s must be an integer from 1 to 86400"},
      {R"({"command_wait_ms": 499})", "config.command_wait_ms must be an integer from 500 to 60000"},
      {R"({"command_wait_ms": 60001})", "config.command_wait_ms must be an integer from 500 to 60000"},
      {R"({"command_wait_ms": 1500})", "config.command_wait_ms must be at least config.response_timeout_ms"},
      {R"({"command_mode": "select"})", "config.command_wait_ms must be at least twice config.response_timeout_ms"},
      {R"({"command_mode": "SELECT"})", "config.command_mode must be \"direct\" or \"select\""},
      {R"({"time_sync": true})", "config.time_sync must be \"none\", \"lan\", \"non_lan\" or \"write\""},
      {R"({"reconnect_min_ms": 5000, "reconnect_max_ms": 4000})",
       "config.reconnect_max_ms must be at least config.reconnect_min_ms"},
      {R"({"reconnect_min_ms": 99})", "config.reconnect_min_ms must be an integer from 100 to 3600000"},
      {R"({"unsolicited": 0})", "config.unsolicited must be true or false"},
      {R"({"mark_comm_lost": "yes"})", "config.mark_comm_lost must be true or false"},
      {R"({"name": ""})", "config.name must be a text of 1 to 64 printable characters"},
      {R"({"name": "tab\there"})", "config.name must be a text of 1 to 64 printable characters"},
      {R"({"name": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})",
       "config.name must be a text of 1 to 64 printable characters"},
      // Both bounds of the backoff and of the wait, and a select with room for both of its steps.
      {R"({"reconnect_min_ms": 100, "reconnect_max_ms": 3600000})", "(accepted)"},
      {R"({"command_mode": "select", "command_wait_ms": 4000, "class3_period_s": null, "name": "RTU 7"})",
       "(accepted)"},
  };
  for (const auto& [config, fault] : cases) {
    // Only the start of the message is compared, so a case may give a shortened text. On failure
    // the config and the full message are printed, which identifies the case.
    EXPECT_TRUE(fault_of(config).starts_with(fault)) << config << "\n -> " << fault_of(config);
  }
}

TEST_F(Settings, ABadConfigFailsTheAddBeforeAnyChannelWithTheConfiguringLines) {
  StdoutCapture out;
  EXPECT_EQ(add_with(R"({"command_wait_ms": 100})"),
            R"({"status": "ERROR", "message": "Add Failed", "detail": "config.command_wait_ms must be an integer )"
            R"(from 500 to 60000"})");
  // Only the outstation made by the fixture is left, so the failed add has not registered a second
  // one.
  EXPECT_EQ(agent_.outstations().size(), 1u);
  const auto lines = out.lines();
  // Returns the first line with this ending, or end() if there is none. Comparing endings leaves
  // out whatever stands at the front of a log line.
  const auto at = [&](const std::string& tail) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(tail); });
  };
  const auto listener = at("AppChannelListener");
  const auto configuring = at("Configuring the DNP3 stack.");
  const auto error = at("Error: config.command_wait_ms must be an integer from 500 to 60000");
  // This single check covers all three lines. Once error is not end(), the two comparisons below
  // can hold only if the other iterators come before it, so a missing line fails there.
  ASSERT_NE(error, lines.end());
  EXPECT_LT(listener, configuring);
  EXPECT_LT(configuring, error);
}

TEST_F(Settings, ConfigureReplacesOnlyTheScansWhosePeriodChanged) {
  // The reply holds the complete settings after the change, including members the request did not
  // name.
  EXPECT_EQ(configure(R"({"class1_period_s": 5, "class2_period_s": 30, "name": "feeder"})"),
            R"({"params": {"config": {"class1_period_s": 5, "class2_period_s": 30, "class3_period_s": null, )"
            R"("all_classes_period_s": 60, "response_timeout_ms": 2000, "keep_alive_s": 60, "command_wait_ms": 2000, )"
            R"("reconnect_min_ms": 1000, "reconnect_max_ms": 60000, "time_sync": "none", "command_mode": "direct", )"
            R"("unsolicited": true, "mark_comm_lost": false, "name": "feeder"}}})");
  // The fast scan is removed because the class 1 period changed. The slow scan stays, since the
  // period for all classes is still 60 s.
  EXPECT_TRUE(fast_->removed);
  EXPECT_FALSE(slow_->removed);
  ASSERT_EQ(stack_->class_scans.size(), 2u);
  EXPECT_EQ(stack_->class_scans[0].classes, dnp3::ClassField::CLASS_1);
  // Periods are configured in seconds and handed to the stack in milliseconds: 5 s becomes 5000.
  EXPECT_EQ(stack_->class_scans[0].period_ms, 5000);
  EXPECT_EQ(stack_->class_scans[1].classes, dnp3::ClassField::CLASS_2);
  EXPECT_EQ(stack_->class_scans[1].period_ms, 30000);

  // Null stops a scan; a demanded scan it no longer has is read once instead.
  configure(R"({"all_classes_period_s": null})");
  EXPECT_TRUE(slow_->removed);
  // Still the two scans from before: a null period removes a scan and adds none in its place.
  EXPECT_EQ(stack_->class_scans.size(), 2u);
  ask(R"({"op": "scan", "oid": 1, "params": {"scan_type": "scan_slow"}})");
  // The removed scan object must not be used again, even though the request asks for the slow scan
  // by name.
  EXPECT_EQ(slow_->demands, 0);

  // A refused change leaves everything as it was.
  EXPECT_EQ(configure(R"({"class1_period_s": 7, "keep_alive_s": 0})"),
            R"({"status": "ERROR", "message": "Configure Failed", "detail": "config.keep_alive_s must be an integer )"
            R"(from 1 to 86400"})");
  // The period of 7 s would be valid by itself, but the bad keep_alive_s rejects the whole config,
  // so class 1 stays at 5 s. This guards the rule that a config is applied completely or not at
  // all.
  EXPECT_EQ(master_->settings().class1_period_s, 5);
  EXPECT_EQ(stack_->class_scans.size(), 2u);
  // Outstation 9 does not exist, and the empty config has nothing to object to, so the error can
  // only come from the lookup.
  EXPECT_EQ(ask(R"({"op": "configure", "oid": 9, "params": {"config": {}}})"),
            R"({"status": "ERROR", "message": "Configure Failed", "detail": "The specified outstation is not )"
            R"(connected"})");
}

TEST_F(Settings, ConfigureHandsTheChangedLinkSettingsToTheRunningMaster) {
  configure(R"({"class1_period_s": 5})");
  EXPECT_TRUE(stack_->reconfigured.empty()) << "scans alone change nothing of the link";
  // The command wait is raised along with the response timeout because it may not be shorter. With
  // the default wait of 2000 ms, a timeout of 3000 ms would be refused.
  configure(R"({"response_timeout_ms": 3000, "command_wait_ms": 3000, "keep_alive_s": 30, "time_sync": "lan", )"
            R"("unsolicited": false})");
  // All link changes of one request arrive in a single call, not one call per member.
  ASSERT_EQ(stack_->reconfigured.size(), 1u);
  const dnp3::MasterChanges& changed = stack_->reconfigured[0];
  EXPECT_EQ(changed.responseTimeout->GetMilliseconds(), 3000);
  EXPECT_EQ(changed.keepAliveTimeout->GetMilliseconds(), 30000);
  EXPECT_EQ(changed.timeSyncMode, dnp3::TimeSyncMode::LAN);
  // Unsolicited reporting is passed to the stack as a class mask: false becomes the empty mask,
  // and true, further down, the mask of all event classes.
  EXPECT_EQ(changed.unsolClassMask->bitfield, dnp3::ClassField::None().bitfield);
  // Only what differs from the running settings goes again.
  configure(R"({"response_timeout_ms": 3000, "unsolicited": true})");
  ASSERT_EQ(stack_->reconfigured.size(), 2u);
  // An empty optional means that the setting is not touched. The timeout was sent again as 3000
  // but equals the running value, so it is left out.
  EXPECT_FALSE(stack_->reconfigured[1].responseTimeout);
  EXPECT_FALSE(stack_->reconfigured[1].timeSyncMode);
  EXPECT_EQ(stack_->reconfigured[1].unsolClassMask->bitfield, dnp3::ClassField::AllEventClasses().bitfield);
}

TEST_F(Settings, DescribeGivesTheAddressesEveryDefaultAndTheChannelAge) {
  // Moves the agent's clock 90 s ahead instead of sleeping, so the channel of the freshly built
  // fixture shows an age of 90 s in channel_since_s.
  agent_.set_clock([] { return std::chrono::steady_clock::now() + 90s; });
  const std::string reply = ask(R"({"op": "describe", "oid": 1})");
  EXPECT_TRUE(reply.starts_with(R"({"params": {"oid": 1, "ipaddr": "127.0.0.1", "ipport": 20000, )"
                                R"("outstation_addr": 10, "master_addr": 1, "config": {"class1_period_s": 20, )"))
      << reply;
  // Only the beginning and the end of the reply are compared; the settings between class1_period_s
  // and name are not checked here.
  EXPECT_NE(reply.find(R"("name": null}, "channel": {"type": "tcp", "shared": false}, "endpoint": "127.0.0.1:20000", )"
                       R"("last_error": null, "last_channel_error": null, "channel_since_s": 90})"),
            std::string::npos)
      << reply;
  EXPECT_EQ(ask(R"({"op": "describe", "oid": 2})"),
            R"({"status": "ERROR", "message": "Describe Failed", "detail": "The specified outstation is not )"
            R"(connected"})");
}

// The outcome arrives 2.5 s after the command: inside a 4 s wait, after a 2 s one.
TEST_F(Settings, TheCommandWaitDecidesWhetherALateOutcomeCounts) {
  report(tables().binary_output_status, 3, 0x81, true);
  // The fake stack now keeps the command callbacks in pending instead of answering, which lets the
  // test choose when an outcome arrives.
  stack_->silent = true;
  during_wait_ = [this] {
    // Looks at the wait that was just recorded. A wait of 2000 ms ends before the outcome at 2500
    // ms, so nothing is delivered; a wait of 4000 ms is long enough and the pending callbacks run.
    if (waits_.back() < 2500ms) return;
    for (auto& pending : stack_->pending) {
      pending(FakeCommandResult(dnp3::TaskCompletion::SUCCESS,
                                {{0, 3, dnp3::CommandPointState::SUCCESS, dnp3::CommandStatus::SUCCESS}}));
    }
    // Drops the callbacks once they have run, so a further wait would not deliver the same outcome
    // twice.
    stack_->pending.clear();
  };
  const std::string write = R"({"op": "write", "oid": 1, "params": {"points": {"bo": {"3": true}}}})";
  EXPECT_EQ(ask(write), R"({"status": "ERROR", "message": "Error"})");
  // The first write gave up, but its callback is still queued. Without this line the second
  // write's wait would answer both commands, and the test could not tell whose outcome counted.
  stack_->pending.clear();
  configure(R"({"command_wait_ms": 4000})");
  EXPECT_EQ(ask(write), R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})");
  // One wait per write, each as long as the command_wait_ms in force at that time.
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{2000ms, 4000ms}));
}

TEST_F(Settings, CommLostMarksEveryPointUntilTheOutstationReportsAgain) {
  PointTables& t = tables();
  report(t.binary, 0, 0x01, true);
  report(t.binary_output_status, 1, 0x81, true);
  report(t.double_bit_binary, 2, 0x81, dnp3::DoubleBit::DETERMINED_OFF);
  // This entry has no flags at all, which sets up the check below that marking does not invent
  // any.
  t.time_and_interval.put({{}, 0, std::nullopt, {5, 1}});
  const std::string read = R"({"op": "read", "oid": 1, "params": {"points": {"bi": {"0": 0}, "bo": {"1": 0}}}})";

  // Off (the default): a lost channel changes nothing.
  master_->channel_changed(dnp3::ChannelState::OPENING);
  // The flags are still as reported, because mark_comm_lost has not been switched on yet.
  EXPECT_EQ(t.binary.find(0)->flags, 0x01);

  configure(R"({"mark_comm_lost": true})");
  // An open channel must not mark anything, even with the setting on. It also puts the channel in
  // the open state, so the next change is a real loss.
  master_->channel_changed(dnp3::ChannelState::OPEN);
  EXPECT_EQ(t.binary.find(0)->flags, 0x01);
  master_->channel_changed(dnp3::ChannelState::OPENING);
  // Marking sets bit 0x04 and keeps the others: 0x01 becomes 0x05, and 0x81 becomes 0x85, which
  // the replies show as 133.
  EXPECT_EQ(t.binary.find(0)->flags, 0x05);
  EXPECT_EQ(t.double_bit_binary.find(2)->flags, 0x85);
  EXPECT_FALSE(t.time_and_interval.find(0)->flags);
  // The values are null although bit 0x01 is still set, so a reader does not take an old value for
  // a current one. The points remain present, because they have been reported before.
  EXPECT_EQ(ask(read), R"({"params": {"bi": {"0": {"value": null, "flags": 5, "present": true}}, )"
                       R"("bo": {"1": {"value": null, "flags": 133, "present": true}}}})");
  // A fresh report replaces the flags and clears the mark for this point only. Output 1 has not
  // been reported again and keeps its 133 and its null value.
  report(t.binary, 0, 0x01, false);
  EXPECT_EQ(ask(read), R"({"params": {"bi": {"0": {"value": false, "flags": 1, "present": true}}, )"
                       R"("bo": {"1": {"value": null, "flags": 133, "present": true}}}})");
}

TEST_F(Settings, ExtendedReadsCarryTheReportedTimeAndDoubleBitInputs) {
  PointTables& t = tables();
  // Header facts for the entries that carry a time of their own, put into the tables directly
  // because report() passes none.
  HeaderFacts timed;
  timed.ts_mode = dnp3::TimestampMode::SYNCHRONIZED;
  t.analog.put({timed, 4, 0x01, 231.5, 1'700'000'000'123});
  report(t.analog, 5, 0x01, 9.0);  // a static poll's value: no time
  t.double_bit_binary.put({timed, 0, 0x81, dnp3::DoubleBit::DETERMINED_ON, 1'700'000'000'000});
  // The two top bits of the flags hold the double-bit state: 0x41 is 01, DETERMINED_OFF, and 0x81
  // above is 10, DETERMINED_ON.
  report(t.double_bit_binary, 1, 0x41, dnp3::DoubleBit::DETERMINED_OFF);
  report(t.double_bit_binary, 2, 0x03, dnp3::DoubleBit::INTERMEDIATE);  // restart: not online

  // Covers three kinds of point: with a time, without one, and never reported. Analog input 6 is
  // in no table, so it comes back with present false and null members instead of failing the
  // request. Double-bit input 2 is present, but its restart flag makes the value null.
  EXPECT_EQ(ask(R"({"op": "read", "oid": 1, "params": {"extended": true, "points": {"ai": {"4": 0, "5": 0, "6": 0}, )"
                R"("dbi": {"0": 0, "1": 0, "2": 0}}}})"),
            R"({"params": {"ai": {"4": {"value": 231.5, "flags": 1, "present": true, "time": 1700000000123}, )"
            R"("5": {"value": 9.0, "flags": 1, "present": true, "time": null}, )"
            R"("6": {"value": null, "flags": null, "present": false, "time": null}}, )"
            R"("dbi": {"0": {"value": "DETERMINED_ON", "flags": 129, "present": true, "time": 1700000000000}, )"
            R"("1": {"value": "DETERMINED_OFF", "flags": 65, "present": true, "time": null}, )"
            R"("2": {"value": null, "flags": 3, "present": true, "time": null}}}})");
  // Without "extended" the reply keeps today's form, and "dbi" its error.
  EXPECT_EQ(ask(R"({"op": "read", "oid": 1, "params": {"points": {"ai": {"4": 0}}}})"),
            R"({"params": {"ai": {"4": {"value": 231.5, "flags": 1, "present": true}}}})");
  // The double-bit input exists in the table, yet a plain read treats the group as unknown, so
  // existing clients see the same error as for a wrong group name.
  EXPECT_EQ(ask(R"({"op": "read", "oid": 1, "params": {"points": {"dbi": {"0": 0}}}})"),
            R"({"status": "ERROR", "message": "Error Reading Points", "detail": "Either Group dbi or the points )"
            R"(specified do not exist"})");
}
