#pragma once
// Logs the state changes of an outstation's TCP channel and keeps the last one for "health".
#include <atomic>

#include "dnp3stack/master.h"

class AppChannelListener final : public dnp3::IChannelListener {
 public:
  void OnStateChange(dnp3::ChannelState state) override;

  // The last state reported (worker thread), read from any thread. CLOSED until the first report.
  dnp3::ChannelState last_state() const { return state.load(std::memory_order_relaxed); }

 private:
  std::atomic<dnp3::ChannelState> state{dnp3::ChannelState::CLOSED};
};
