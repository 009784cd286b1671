// SPDX-License-Identifier: Apache-2.0
#pragma once
// Counts masters whose start-up integrity poll succeeded, for benches that wait for all of theirs.
#include <atomic>

#include "dnp3stack/master.h"

class StartupCounter final : public dnp3::IMasterApplication {
 public:
  explicit StartupCounter(std::atomic<int>& ready) : ready_(ready) {}
  void OnTaskComplete(const dnp3::TaskInfo& info) override {
    if (info.type == dnp3::MasterTaskType::STARTUP_INTEGRITY_POLL && info.result == dnp3::TaskCompletion::SUCCESS)
      ++ready_;
  }

 private:
  std::atomic<int>& ready_;
};
