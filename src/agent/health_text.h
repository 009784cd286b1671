// SPDX-License-Identifier: Apache-2.0
#pragma once
// The text of the "health" reply, from readings taken beforehand: the control operation and the
// monitoring endpoint both write it here, so that the two are byte for byte the same.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dnp3/dialin_listeners.h"
#include "dnp3/outstation_health.h"

struct HealthEntry {
  int64_t oid = 0;
  OutstationHealth health;
  // A file transfer running: its progress as a JSON object's text ("file_transfer").
  std::optional<std::string> file_transfer = std::nullopt;
};

// Appends null, or {"kind": K, "detail": T, "at": ms} for a channel's last failure.
void write_channel_error(std::string& out, const std::optional<LastChannelError>& error);

// Appends {"params": {"Outstations": {"<oid>": {...}, ...}}} for `entries` in the order given.
// With `dialin`, the listeners' counts follow as "Dial-in" (monitor/dialin_text.h).
void write_health_reply(std::string& out, std::span<const HealthEntry> entries,
                        const DialInListeners* dialin = nullptr);
