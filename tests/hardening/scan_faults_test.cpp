// SPDX-License-Identifier: Apache-2.0
// Outstations whose answers would stop a master's polling: IIN bits that never clear, start-up
// functions left unanswered, a response that cannot be parsed. Integrity polls and scans must keep
// running, what the faults trigger must come at the retry pace (100 ms backing off to 400 ms), and
// all must settle once the fault ends.
#include "hardening_rig.h"

namespace hardening {
namespace {

using dnp3::ClassField;

class ScanFaults : public SimGroup {
 protected:
  static void SetUpTestSuite() { start_sim(4); }

  // Events reach this master only through its class scans (it enables no unsolicited reporting),
  // so a value that arrives shows the scans still run.
  static dnp3::MasterStackConfig scans_only() {
    auto config = fast_master();
    config.master.unsolClassMask = ClassField::None();
    return config;
  }
  // Class 1-3 scans every 100 ms, then enabled.
  void start(Rig& rig) {
    scan_ = rig.scan(ClassField::AllEventClasses(), 100ms);
    rig.master->Enable();
  }
  // While the fault stays: no more than `max_requests` of the triggered kind in 2 s, scans still
  // succeeding, and a changed value still delivered.
  void expect_paced_with_data(Rig& rig, const std::string& triggered, size_t max_requests, double value) {
    const auto window = Clock::now();
    EXPECT_LE(lines_during(2000ms, "request", triggered), max_requests) << "requests " << triggered;
    EXPECT_GE(rig.scans_ok(window), 5u) << "class scans stopped";  // about 20 are due
    command("set ai 0 " + std::to_string(value));
    EXPECT_TRUE(rig.journal->wait_analog(0, value, 2000ms)) << "the change did not arrive";
  }

  std::shared_ptr<dnp3::IMasterScan> scan_;
};

TEST_F(ScanFaults, StuckRestartIsClearedAtTheRetryPace) {
  command("fault stuck-restart");
  Rig rig(port_, scans_only());
  start(rig);
  ASSERT_TRUE(wait_lines(0, 3000ms, "request", "func=WRITE headers=g80v1"));
  std::this_thread::sleep_for(500ms);                  // past the first, shorter retries
  expect_paced_with_data(rig, "func=WRITE", 10, 7.5);  // 2 s at 400 ms: 5
  EXPECT_GE(rig.journal->tasks(MasterTaskType::STARTUP_INTEGRITY_POLL, TaskCompletion::SUCCESS), 1u);

  command("fault off");  // the next clear succeeds, and then no more are sent
  std::this_thread::sleep_for(1000ms);
  const auto after = Clock::now();
  EXPECT_EQ(lines_during(1000ms, "request", "func=WRITE"), 0u);
  EXPECT_GE(rig.scans_ok(after), 3u);
}

TEST_F(ScanFaults, StuckOverflowPollsIntegrityAtTheRetryPace) {
  Rig rig(port_, scans_only());
  start(rig);
  ASSERT_TRUE(rig.journal->wait_task(MasterTaskType::STARTUP_INTEGRITY_POLL, TaskCompletion::SUCCESS, {}, 3000ms));
  command("fault stuck-overflow");
  std::this_thread::sleep_for(500ms);
  expect_paced_with_data(rig, "func=READ .*g60v1", 10, 8.5);

  command("fault off");
  std::this_thread::sleep_for(1000ms);
  const auto after = Clock::now();
  EXPECT_LE(lines_during(1000ms, "request", "func=READ .*g60v1"), 1u);
  EXPECT_GE(rig.scans_ok(after), 3u);
}

TEST_F(ScanFaults, IgnoredStartUpFunctionsDoNotHoldBackPolling) {
  command("fault ignore-startup");
  Rig rig(port_, scans_only());
  const auto enabled = Clock::now();
  start(rig);
  // One response timeout (300 ms) and one retry period (100 ms), with slack for a loaded machine.
  EXPECT_TRUE(rig.journal->wait_task(MasterTaskType::STARTUP_INTEGRITY_POLL, TaskCompletion::SUCCESS, enabled, 1500ms));
  expect_paced_with_data(rig, "func=DISABLE_UNSOLICITED", 10, 9.5);

  const auto cleared = Clock::now();
  command("fault off");
  EXPECT_TRUE(rig.journal->wait_task(MasterTaskType::DISABLE_UNSOLICITED, TaskCompletion::SUCCESS, cleared, 3000ms));
}

TEST_F(ScanFaults, UnparseableResponseDoesNotStopScans) {
  Rig rig(port_, scans_only());
  start(rig);
  ASSERT_TRUE(rig.journal->wait_task(MasterTaskType::STARTUP_INTEGRITY_POLL, TaskCompletion::SUCCESS, {}, 3000ms));
  command("fault truncate");  // the next response ends in a header without its object
  ASSERT_TRUE(wait_lines(0, 2000ms, "fault", "applied kind=truncate"));
  const auto spoiled = Clock::now();
  std::this_thread::sleep_for(1000ms);
  EXPECT_GE(rig.scans_ok(spoiled), 3u) << "class scans stopped";  // a retry, then every 100 ms
  EXPECT_GE(rig.master->GetStatistics().numBadResponses, 1u);
  command("set ai 0 10.5");
  EXPECT_TRUE(rig.journal->wait_analog(0, 10.5, 2000ms)) << "the change did not arrive";
}

}  // namespace
}  // namespace hardening
