// SPDX-License-Identifier: Apache-2.0
#pragma once
// An outstation that dials in is given the listener its "listen" names, which a -listen must have
// opened; and no two outstations on one listener share the link addresses its calls are told
// apart by.
#include <cstdint>
#include <optional>
#include <string>

#include "agent/registry.h"
#include "dnp3/dialin_listeners.h"
#include "dnp3/outstation_master.h"

// Sets `address`'s listener when it dials in; the fault when it cannot have one. Other channel
// kinds pass untouched.
std::optional<std::string> find_listener(const DialInListeners& listeners, const Registry& registry, int64_t oid,
                                         MasterAddress& address);
