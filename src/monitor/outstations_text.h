// SPDX-License-Identifier: Apache-2.0
#pragma once
// GET /outstations: {"outstations": [{"oid", "endpoint", "ipaddr", "ipport", "outstation_addr",
// "master_addr"}, ...]} in oid order, in the reply text form of the control protocol.
#include <string>

#include "monitor/registry_feed.h"

void write_outstations(std::string& out, const RegistryView& outstations);
