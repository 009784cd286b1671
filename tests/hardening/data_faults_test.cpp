// SPDX-License-Identifier: Apache-2.0
// Outstations whose data arrives in ways that could be lost or doubled: over a serial-speed link
// that takes longer than the response timeout for a whole fragment, or in unsolicited responses
// sent twice. The data must arrive, once.
#include "hardening_rig.h"

namespace hardening {
namespace {

class DataFaults : public SimGroup {
 protected:
  // 400 analogs: one read of all of them as g30v1 is a single fragment of about 2 KiB.
  static void SetUpTestSuite() { start_sim(2, {"--points", "400"}); }
};

TEST_F(DataFaults, SlowLinkDeliversAFragmentLongerThanTheResponseTimeout) {
  auto config = fast_master();
  config.master.responseTimeout = dnp3::TimeDuration::Seconds(2);
  Rig rig(port_, config);
  rig.master->Enable();
  ASSERT_TRUE(rig.journal->wait_task(MasterTaskType::STARTUP_INTEGRITY_POLL, TaskCompletion::SUCCESS, {}, 5000ms));
  command("fault bitrate:9600");
  const auto asked = Clock::now();
  rig.master->ScanRange(dnp3::GroupVariationID(30, 1), 0, 399);
  // 2011 bytes of fragment, about 2630 on the wire: 2.7 s at 9600 bit/s.
  ASSERT_TRUE(rig.journal->wait_task(MasterTaskType::USER_TASK, TaskCompletion::SUCCESS, asked, 8000ms))
      << sim->transcript();
  EXPECT_GT(Clock::now() - asked, 2000ms) << "the link was not slower than the response timeout";
  EXPECT_EQ(rig.journal->analogs(399, 499, asked), 1u);

  command("fault off");
  const auto fast = Clock::now();
  rig.master->ScanRange(dnp3::GroupVariationID(30, 1), 0, 399);
  EXPECT_TRUE(rig.journal->wait_task(MasterTaskType::USER_TASK, TaskCompletion::SUCCESS, fast, 1000ms));
}

TEST_F(DataFaults, RepeatedUnsolicitedResponseIsConfirmedButDeliveredOnce) {
  Rig rig(port_);
  rig.master->Enable();
  ASSERT_TRUE(rig.journal->wait_task(MasterTaskType::ENABLE_UNSOLICITED, TaskCompletion::SUCCESS, {}, 5000ms));
  command("fault double-unsol");
  const size_t confirms = lines("confirm", "uns=1");
  const auto unsolicited = rig.master->GetStatistics().numUnsolicited;
  command("set ai 3 1234");
  ASSERT_TRUE(rig.journal->wait_analog(3, 1234, 2000ms));
  ASSERT_TRUE(wait_lines(confirms + 1, 2000ms, "confirm", "uns=1")) << "the repeat was not confirmed";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rig.journal->analogs(3, 1234), 1u);
  EXPECT_EQ(rig.master->GetStatistics().numUnsolicited, unsolicited + 1);

  command("fault off");
  command("set ai 3 1235");
  ASSERT_TRUE(rig.journal->wait_analog(3, 1235, 2000ms));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rig.journal->analogs(3, 1235), 1u);
}

}  // namespace
}  // namespace hardening
