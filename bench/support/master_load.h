// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the master benchmarks measure with: this process's CPU seconds and resident memory, and an
// application that counts masters whose start-up integrity poll succeeded.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "dnp3stack/dnp3.h"

namespace bench {

inline double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double rss_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

class CountingApp final : public dnp3::IMasterApplication {
 public:
  explicit CountingApp(std::atomic<int>& ready) : ready_(ready) {}
  void OnTaskComplete(const dnp3::TaskInfo& info) override {
    if (info.type == dnp3::MasterTaskType::STARTUP_INTEGRITY_POLL && info.result == dnp3::TaskCompletion::SUCCESS)
      ++ready_;
  }

 private:
  std::atomic<int>& ready_;
};

}  // namespace bench
