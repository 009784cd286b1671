// SPDX-License-Identifier: Apache-2.0
#pragma once
// Loopback TCP for tests and benches: ports, connections and listeners on 127.0.0.1 only.
#include <chrono>
#include <cstdint>

namespace test_support {

// A loopback port where nothing listens: bound to port 0, read back and closed again. Another
// process may take it before the caller binds it; tests accept that small race.
uint16_t free_port();

// A blocking TCP connection to 127.0.0.1:`port` with TCP_NODELAY set; -1 when nothing accepts.
int connect_loopback(uint16_t port);

// connect_loopback() retried until something accepts, for up to `timeout`: a process binds its
// port a moment before it listens. The connection, or -1.
int connect_when_listening(uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Whether something accepts connections on 127.0.0.1:`port` within `timeout`; the connection that
// found out is closed at once.
bool wait_listening(uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A listening loopback socket on a port of its own, closed on destruction; what connects stays in
// its backlog unaccepted. Holds a port taken for tests that need one.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace test_support
