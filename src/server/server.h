// SPDX-License-Identifier: Apache-2.0
#pragma once
// The control server: the listening socket and its connections, on the process's event loop;
// STX/ETX framing, and the request handler called for every parsed frame.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "server/connection.h"
#include "server/event_loop.h"

// The command line left out the address or the port; the text names each one missing.
struct MissingOptions : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Server {
 public:
  // Creates the socket, writes "starting up on %s port %s" and binds; throws std::runtime_error
  // when the address or port is absent or cannot be bound.
  Server(EventLoop& loop, std::optional<std::string> ipaddr, std::optional<int64_t> ipport, RequestHandler req_handler,
         ConnectionOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens and accepts from now on (the loop serves them while it runs).
  void listen();
  // The port actually bound (differs from the asked one for port 0).
  uint16_t bound_port() const;
  // Connections open now (a closed one whose request still runs is not counted).
  size_t open_connections() const { return open_; }

 private:
  void accept_one();
  // A connection closes itself; it is let go once no request of its own runs any more.
  void on_closed(uint64_t serial);

  EventLoop& loop_;
  int listener_ = -1;
  std::pair<std::string, int64_t> address_;
  RequestHandler req_handler_;
  ConnectionOptions options_;
  std::map<uint64_t, std::unique_ptr<Connection>> connections_;
  size_t open_ = 0;
  uint64_t next_serial_ = 1;
};
