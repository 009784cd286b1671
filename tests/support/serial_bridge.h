#pragma once
// A serial line without hardware: socat makes a pseudo-terminal at `device` whose far end is a TCP
// connection to `port` on loopback (a simulator there answers as if on the line). Needs socat
// (scripts/install-deps); available() says whether it is there.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"

namespace test_support {

class SerialBridge {
 public:
  static bool available() { return std::filesystem::exists("/usr/bin/socat"); }

  SerialBridge(const std::string& device, uint16_t port)
      : socat_("/usr/bin/socat", {"pty,raw,echo=0,link=" + device, "tcp:127.0.0.1:" + std::to_string(port)}) {
    // Bounded: socat makes the link within milliseconds.
    for (int i = 0; i < 100 && !std::filesystem::exists(device); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

 private:
  ChildProcess socat_;
};

}  // namespace test_support
