#pragma once
// Logs the state changes of an outstation's TCP channel.
#include "dnp3/master.h"

class AppChannelListener final : public dnp3::IChannelListener {
 public:
  void OnStateChange(dnp3::ChannelState state) override;
};
