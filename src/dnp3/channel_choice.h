// SPDX-License-Identifier: Apache-2.0
#pragma once
// How an outstation is reached: a TCP connection of its own (the default), one TCP connection shared
// with the other outstations added for the same address and port (a terminal server in front of a
// multi-drop line), or a serial line, shared by the outstations on the same device.
#include <cstdint>

#include "dnp3stack/config.h"

enum class ChannelKind : uint8_t { TCP, SERIAL };

struct ChannelChoice {
  ChannelKind kind = ChannelKind::TCP;
  bool shared = false;          // TCP only
  dnp3::SerialSettings serial;  // SERIAL only: the device and the line settings
  // "channel" came with "add": the state file keeps it, and "describe" shows it either way.
  bool sent = false;
  bool operator==(const ChannelChoice&) const = default;
};
