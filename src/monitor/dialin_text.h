// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the listeners for outstations that dial in report: their counts as a "Dial-in" member of
// "health", as Prometheus series, and the connections refused or unmatched in the last hour as
// the JSON of /dialin (which the status page lists).
#include <string>

#include "dnp3/dialin_listeners.h"

// `, "Dial-in": {"Accepted": N, "Refused": N, "Unmatched": N}`, to go inside "params".
void append_dialin_member(std::string& out, const DialInCounts& counts);
// The dnp3_agent_dialin_connections_total series by outcome.
void append_dialin_metrics(std::string& out, const DialInCounts& counts);
// {"Dial-in": {...counts...}, "unmatched": [{"time", "listen", "peer", "peer_port", "outcome",
// "reason", "seen": [[src, dest], ...]}, ...]}
std::string dialin_json(const DialInListeners& listeners);
