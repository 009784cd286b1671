// SPDX-License-Identifier: Apache-2.0
#include "server/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "console/console.h"

namespace {

// Runs the IPv4 listening side of the control port on the event loop. The constructor binds, but
// nothing is accepted until listen() registers the socket; after that each readiness report
// accepts at most one connection and gives it the request handler. Connections are owned by a map
// under a serial number. A closing connection lowers the open count at once but leaves the map
// only in a later loop callback, so the map can hold more entries than the count.
constexpr int BACKLOG = 5;

// Reads errno when called, so it must come before anything else that could change it.
std::runtime_error sys_error(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

bool set_non_blocking(int fd) {
  // The present flags are read first so that O_NONBLOCK is added to them and does not replace
  // them.
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string peer_text(const sockaddr_in& addr) {
  char host[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
}

in_addr resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) throw std::runtime_error("cannot resolve address " + host + ": " + gai_strerror(rc));
  // Takes the first address found, and copies it out because freeaddrinfo() releases the list it
  // lives in.
  const in_addr addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return addr;
}

}  // namespace

Server::Server(EventLoop& loop, std::optional<std::string> ipaddr, std::optional<int64_t> ipport,
               RequestHandler req_handler, ConnectionOptions options)
    : loop_(loop), req_handler_(std::move(req_handler)), options_(options) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw sys_error("cannot create the listening socket");
  // A client may be gone again between the readiness report and the accept; a blocking listener
  // would then stall the whole loop.
  set_non_blocking(listener_);
  // The agent's own closed connections (TIME_WAIT) must not keep a restarted agent from binding;
  // a second live listener on the port is still refused.
  const int reuse = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  // Printed before the options are checked, so a missing one first shows as "(none)" and then
  // raises MissingOptions.
  console::line("starting up on " + (ipaddr ? *ipaddr : std::string("(none)")) + " port " +
                    (ipport ? std::to_string(*ipport) : std::string("(none)")),
                console::Severity::INFO);
  // The destructor does not run for an object whose constructor throws, so the listener has to be
  // closed here.
  try {
    if (!ipaddr || !ipport) {
      // With both missing the text is "no address given (-ip), no port given (-p)".
      std::string missing = ipaddr ? "" : "no address given (-ip)";
      if (!ipport) missing += std::string(missing.empty() ? "" : ", ") + "no port given (-p)";
      throw MissingOptions(missing);
    }
    // Must precede the cast to uint16_t, which would turn 65536 into 0 and so ask for any port.
    if (*ipport < 0 || *ipport > 65535) throw std::runtime_error("port must be 0-65535");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(*ipport));
    addr.sin_addr = resolve(*ipaddr);
    // Said before the bind, so that it is said even when the bind then fails.
    if ((ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
      console::line("WARN: the control port on " + *ipaddr +
                        " has no authentication; anyone who can reach it can operate outputs",
                    console::Severity::WARN);
    }
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw sys_error("cannot bind " + *ipaddr + " port " + std::to_string(*ipport));
  } catch (...) {
    ::close(listener_);
    throw;
  }
  // Keeps the port as asked for, so 0 stays 0 here and listen() can tell that the system chose
  // one.
  address_ = {*ipaddr, *ipport};
}

Server::~Server() {
  connections_.clear();
  if (listener_ >= 0) {
    // Unwatched before the close, since the descriptor number may be reused for something else as
    // soon as it is free.
    loop_.unwatch(listener_);
    ::close(listener_);
  }
}

uint16_t Server::bound_port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void Server::listen() {
  if (::listen(listener_, BACKLOG) != 0) throw sys_error("cannot listen");
  // Asked for any port: say which one the system chose.
  if (address_.second == 0) {
    console::line("listening on " + address_.first + " port " + std::to_string(bound_port()), console::Severity::INFO);
  }
  loop_.watch(listener_, [this](short revents) {
    if (revents & POLLPRI)
      console::line("handling exceptional condition for the listening socket", console::Severity::WARN);
    // Errors and hang-ups take the accept path too, where a failing accept puts its reason on the
    // console.
    if (revents & (POLLIN | POLLHUP | POLLERR)) accept_one();
  });
}

void Server::accept_one() {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    console::line(std::string("accept failed: ") + std::strerror(errno), console::Severity::WARN);
    return;
  }
  const std::string peer = peer_text(addr);
  console::detail("new connection from " + peer);
  // The limit is checked after accepting: a connection left in the queue would keep the listener
  // readable and wake the loop again and again.
  if (open_ >= MAX_CONNECTIONS) {
    console::line(
        "Refusing connection from " + peer + ": " + std::to_string(MAX_CONNECTIONS) + " connections are open already",
        console::Severity::ERROR);
    ::close(fd);
    return;
  }
  if (!set_non_blocking(fd)) {
    console::line(std::string("cannot make the connection non-blocking: ") + std::strerror(errno),
                  console::Severity::ERROR);
    ::close(fd);
    return;
  }
  // A serial is used as the key, not the descriptor: the system reuses descriptor numbers, and a
  // delayed erase could then hit a newer connection.
  const uint64_t serial = next_serial_++;
  // Counted before the connection is built, so that its close callback, whenever it comes, cannot
  // take the unsigned count below zero.
  ++open_;
  connections_.emplace(serial, std::make_unique<Connection>(loop_, fd, peer, req_handler_, options_,
                                                            [this, serial] { on_closed(serial); }));
}

void Server::on_closed(uint64_t serial) {
  --open_;
  // Called from inside the connection: it is let go once the loop is out of it.
  loop_.after(std::chrono::seconds(0), [this, serial] { connections_.erase(serial); });
}
