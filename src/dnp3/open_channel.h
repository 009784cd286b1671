// SPDX-License-Identifier: Apache-2.0
#pragma once
// The channel an outstation is reached by, made as its address says: a TCP or TLS client of its
// own or shared, a serial line, or the dial-in channel of the listener it calls.
#include <memory>
#include <string>

#include "dnp3/outstation_master.h"

// Throws std::invalid_argument when the stack refuses the channel, std::runtime_error when a
// dial-in outstation's listener is not open.
std::shared_ptr<dnp3::IChannel> open_channel(dnp3::DNP3Manager& manager, const MasterAddress& address,
                                             uint32_t filters, const dnp3::ChannelRetry& retry,
                                             const std::string& log_tag,
                                             std::shared_ptr<dnp3::IChannelListener> listener);
