// SPDX-License-Identifier: Apache-2.0
#pragma once
// A serial line without hardware: socat makes a pseudo-terminal at `device` whose far end is a TCP
// connection to `port` on loopback (a simulator there answers as if on the line), or a second
// pseudo-terminal (a simulator with --serial on it). Needs socat
// (scripts/install-deps); available() says whether it is there.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "child_process.h"

namespace test_support {

class SerialBridge {
 public:
  static bool available() { return std::filesystem::exists("/usr/bin/socat"); }

  SerialBridge(const std::string& device, uint16_t port)
      : socat_("/usr/bin/socat", {"pty,raw,echo=0,link=" + device, "tcp:127.0.0.1:" + std::to_string(port)}) {
    wait_for(device);
  }
  // A null-modem cable: two pseudo-terminals, what is written to one is read from the other.
  SerialBridge(const std::string& device, const std::string& other_end)
      : socat_("/usr/bin/socat", {"pty,raw,echo=0,link=" + device, "pty,raw,echo=0,link=" + other_end}) {
    wait_for(device);
    wait_for(other_end);
  }

  // The bytes the bridge has carried both ways so far (what it read from either end).
  uint64_t bytes_carried() const {
    std::ifstream io("/proc/" + std::to_string(socat_.pid) + "/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value)
      if (name == "rchar:") return value;
    return 0;
  }

 private:
  static void wait_for(const std::string& device) {
    // Bounded: socat makes the link within milliseconds.
    for (int i = 0; i < 100 && !std::filesystem::exists(device); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  ChildProcess socat_;
};

}  // namespace test_support
