// SPDX-License-Identifier: Apache-2.0
#pragma once
// Decides once, across threads, whether a command leaves or is withdrawn: whichever of the two
// comes first wins.
#include <atomic>
#include <cstdint>

#include "dnp3stack/commands.h"

namespace dnp3 {

class CommandGate final : public ICommandHandle {
 public:
  bool Withdraw() override {
    uint8_t expected = PENDING;
    return state_.compare_exchange_strong(expected, WITHDRAWN) || expected == WITHDRAWN;
  }
  // The command goes on (it is about to be sent, or it ended and reports so): false when it was
  // withdrawn, and then nothing more may happen for it.
  bool release() {
    uint8_t expected = PENDING;
    return state_.compare_exchange_strong(expected, RELEASED) || expected == RELEASED;
  }

 private:
  static constexpr uint8_t PENDING = 0;
  static constexpr uint8_t RELEASED = 1;
  static constexpr uint8_t WITHDRAWN = 2;
  std::atomic<uint8_t> state_{PENDING};
};

}  // namespace dnp3
