// SPDX-License-Identifier: Apache-2.0
#pragma once
// How an outstation is reached: a TCP connection of its own (the default), one TCP connection shared
// with the other outstations added for the same address and port (a terminal server in front of a
// multi-drop line), a serial line, shared by the outstations on the same device, or TLS over TCP,
// of its own or shared as TCP is; or the outstation dials in to a listener of the agent's.
#include <cstdint>
#include <string>

#include "dnp3stack/config.h"
#include "dnp3stack/dialin.h"
#include "dnp3stack/tls.h"

enum class ChannelKind : uint8_t { TCP, SERIAL, TLS, DIALIN };

struct ChannelChoice {
  ChannelKind kind = ChannelKind::TCP;
  bool shared = false;          // TCP and TLS
  dnp3::SerialSettings serial;  // SERIAL only: the device and the line settings
  dnp3::TLSConfig tls;          // TLS only: the files, the name checked and the renewal period
  // DIALIN only: the "ADDR:PORT" of the -listen it calls, its networks, line and TLS (serverName
  // is the "peer_name" its certificate must carry).
  std::string listen;
  dnp3::DialInSettings dialin;
  // "channel" came with "add": the state file keeps it, and "describe" shows it either way.
  bool sent = false;
  bool operator==(const ChannelChoice&) const = default;
};
