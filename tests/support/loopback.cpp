// SPDX-License-Identifier: Apache-2.0
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace test_support {
namespace {

// Opens TCP sockets on the IPv4 loopback address, for listening or connecting. Binding goes
// through one helper that lets the kernel pick the port: free_port() gives that port up again,
// while LoopbackListener keeps it and listens. The waiting functions poll with connect_loopback(),
// and whoever receives a descriptor from them must close it.
sockaddr_in loopback_address(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Binds a new socket to an ephemeral loopback port; the port through `port`.
int bind_ephemeral(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr = loopback_address(0);
  socklen_t len = sizeof addr;
  // Binding to port 0 makes the kernel choose; getsockname() then overwrites `addr` with the port
  // it chose.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

uint16_t free_port() {
  // Stays 0 when no socket could be bound, so 0 means failure to the caller.
  uint16_t port = 0;
  const int fd = bind_ephemeral(port);
  if (fd >= 0) ::close(fd);
  return port;
}

int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in addr = loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int connect_when_listening(uint16_t port, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int fd = connect_loopback(port);
    // The deadline is checked after the attempt, so even a zero timeout tries once. Each attempt
    // uses a new socket.
    if (fd >= 0 || std::chrono::steady_clock::now() >= end) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool wait_listening(uint16_t port, std::chrono::milliseconds timeout) {
  const int fd = connect_when_listening(port, timeout);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

LoopbackListener::LoopbackListener() {
  fd_ = bind_ephemeral(port_);
  if (fd_ >= 0 && ::listen(fd_, 128) != 0) {
    ::close(fd_);
    // Back to the unbound state, so the destructor doesn't close the descriptor a second time.
    fd_ = -1;
    port_ = 0;
  }
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace test_support
