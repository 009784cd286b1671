// SPDX-License-Identifier: Apache-2.0
#pragma once
// The channel an outstation that dials in is built on: its listener's, which a -listen must have
// opened, for link addresses no other outstation on that listener has (its calls are told apart by
// them).
#include <cstdint>
#include <map>
#include <memory>

#include "dnp3/dialin_listeners.h"
#include "dnp3/outstation_master.h"

struct Outstation;

// `state` hears of the channel's state. Throws std::runtime_error saying why it cannot have one.
std::shared_ptr<dnp3::IChannel> open_dialin_channel(const DialInListeners* listeners,
                                                    const std::map<int64_t, Outstation>& registered, int64_t oid,
                                                    const MasterAddress& address,
                                                    std::shared_ptr<dnp3::IChannelListener> state);
