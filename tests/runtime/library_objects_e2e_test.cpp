// SPDX-License-Identifier: Apache-2.0
// A master polling an outstation whose class 0 responses carry objects of further kinds and
// qualifiers: it stores the ones it knows, skips the others without dropping the fragment, and
// names each skipped kind in one debug line for its whole life, not one per poll.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_fixture.h"

namespace dnp3::e2e {
namespace {

class LogLines final : public ILogHandler {
 public:
  explicit LogLines(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
  void Log(const LogEntry& entry) override {
    if (entry.flag != flags::DBG) return;
    r_->update([&] { r_->events.emplace_back(entry.message); });
  }

 private:
  std::shared_ptr<Recorder> r_;
};

bool has_header(const std::vector<HeaderInfo>& headers, uint16_t gv, uint8_t qualifier) {
  return std::any_of(headers.begin(), headers.end(), [&](const HeaderInfo& h) {
    return static_cast<uint16_t>(h.gv) == gv && static_cast<uint8_t>(h.qualifier) == qualifier;
  });
}

TEST(LibraryObjectsE2E, KnownObjectsStoredTheRestSkippedAndLoggedOnce) {
  sim_harness::SimProcess sim({"--library-objects", "--quiet"});
  auto recorder = std::make_shared<Recorder>();
  DNP3Manager manager(1, std::make_shared<LogLines>(recorder));
  auto channel = manager.AddTCPClient("tcpclient", levels::ALL, MasterRig::fast_retry(), "127.0.0.1", "0.0.0.0",
                                      sim.port(0), std::make_shared<Listener>(recorder));
  auto master = channel->AddMaster("master", std::make_shared<Handler>(recorder),
                                   std::make_shared<Application>(recorder), MasterRig::fast_config());
  master->Enable();

  const auto class0_reads = [&] {
    size_t n = 0;
    for (const auto& t : recorder->tasks)
      n += t.result == TaskCompletion::SUCCESS && t.type == MasterTaskType::STARTUP_INTEGRITY_POLL;
    for (const auto& t : recorder->tasks)
      n += t.result == TaskCompletion::SUCCESS && t.type == MasterTaskType::USER_TASK;
    return n;
  };
  ASSERT_TRUE(recorder->wait([&] { return class0_reads() >= 1; }));
  master->ScanClasses(ClassField::AllClasses());
  ASSERT_TRUE(recorder->wait([&] { return class0_reads() >= 2; }));

  recorder->read([&] {
    for (const auto& t : recorder->tasks) EXPECT_NE(t.result, TaskCompletion::FAILURE_BAD_RESPONSE);
    EXPECT_TRUE(has_header(recorder->headers, 0x1E01, 0x27));   // analogs after 2-byte indexes
    EXPECT_TRUE(has_header(recorder->headers, 0x0102, 0x18));   // binaries after 1-byte indexes
    EXPECT_TRUE(has_header(recorder->headers, 0x1403, 0x00));   // delta counters
    EXPECT_FALSE(has_header(recorder->headers, 0x1E01, 0x39));  // index 70000 cannot be delivered
    EXPECT_EQ(recorder->analogs.count(70000 & 0xFFFF), 0u);
    for (const auto& h : recorder->headers) EXPECT_NE(static_cast<uint16_t>(h.gv) >> 8, 31);

    std::vector<std::string> skipped;
    for (const auto& line : recorder->events) {
      if (line.starts_with("Skipping objects")) skipped.push_back(line.substr(line.rfind(' ') + 1));
    }
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{"g101v1", "g102v1", "g30v1", "g31v1", "g33v1"}));
  });
}

}  // namespace
}  // namespace dnp3::e2e
