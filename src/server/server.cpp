#include "server/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "console/console.h"
#include "server/stop_signals.h"

namespace {

constexpr int BACKLOG = 5;

std::runtime_error sys_error(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

bool set_non_blocking(int fd) {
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
  const in_addr addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return addr;
}

}  // namespace

Server::Server(std::optional<std::string> ipaddr, std::optional<int64_t> ipport, RequestHandler req_handler)
    : req_handler(std::move(req_handler)) {
  server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0) throw sys_error("cannot create the listening socket");
  set_non_blocking(server);
  // The agent's own closed connections (TIME_WAIT) must not keep a restarted agent from binding;
  // a second live listener on the port is still refused.
  const int reuse = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  console::line("starting up on " + (ipaddr ? *ipaddr : std::string("(none)")) + " port " +
                (ipport ? std::to_string(*ipport) : std::string("(none)")));
  try {
    if (!ipaddr) throw std::runtime_error("no address given (-ip)");
    if (!ipport) throw std::runtime_error("no port given (-p)");
    if (*ipport < 0 || *ipport > 65535) throw std::runtime_error("port must be 0-65535");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(*ipport));
    addr.sin_addr = resolve(*ipaddr);
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw sys_error("cannot bind " + *ipaddr + " port " + std::to_string(*ipport));
  } catch (...) {
    ::close(server);
    throw;
  }
  server_address = {*ipaddr, *ipport};
  running = false;
}

Server::~Server() {
  for (auto& [fd, conn] : connections) ::close(fd);
  if (server >= 0) ::close(server);
}

uint16_t Server::bound_port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void Server::run() {
  if (::listen(server, BACKLOG) != 0) throw sys_error("cannot listen");
  // Asked for any port: say which one the system chose.
  if (server_address.second == 0) {
    console::line("listening on " + server_address.first + " port " + std::to_string(bound_port()));
  }
  inputs = {server};
  outputs.clear();
  running = true;

  std::vector<pollfd> fds;
  struct Ready {
    int fd;
    uint64_t serial;
  };
  std::vector<Ready> readable, writable, exceptional;
  while (running && !inputs.empty()) {
    fds.clear();
    for (int fd : inputs) {
      const bool pending = std::find(outputs.begin(), outputs.end(), fd) != outputs.end();
      fds.push_back(pollfd{fd, static_cast<short>(POLLIN | POLLPRI | (pending ? POLLOUT : 0)), 0});
    }
    if (before_block) before_block();
    const int ready = ::ppoll(fds.data(), fds.size(), nullptr, stop_signals::wait_mask());
    if (after_wake) after_wake();
    if (ready < 0) {
      if (errno == EINTR) {
        if (stop_signals::take() && on_stop_signal) on_stop_signal();
        continue;
      }
      console::line(std::string("poll failed: ") + std::strerror(errno));
      continue;
    }
    readable.clear();
    writable.clear();
    exceptional.clear();
    for (const pollfd& p : fds) {
      // Most connections are quiet in a given pass: only the ready ones are looked up.
      if (p.revents == 0) continue;
      const auto it = connections.find(p.fd);
      const uint64_t serial = it == connections.end() ? 0 : it->second->serial;
      // A hang-up or error goes through the read path, where recv() reports it and its line.
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) readable.push_back({p.fd, serial});
      if (p.revents & POLLOUT) writable.push_back({p.fd, serial});
      if (p.revents & POLLPRI) exceptional.push_back({p.fd, serial});
    }
    for (const Ready& r : readable) {
      if (r.fd == server) {
        accept_one();
      } else if (Connection* conn = lookup(r.fd, r.serial)) {
        if (conn->recv() == CONN_CLOSE) conn_close(r.fd);
      }
    }
    for (const Ready& r : writable) {
      if (Connection* conn = lookup(r.fd, r.serial)) {
        conn->send();
        if (conn->failed) conn_close(r.fd);
      }
    }
    for (const Ready& r : exceptional) {
      if (r.fd == server) {
        console::line("handling exceptional condition for the listening socket");
      } else if (Connection* conn = lookup(r.fd, r.serial)) {
        console::line("handling exceptional condition for " + conn->addr);
        conn_close(r.fd);
      }
    }
  }
  if (before_block) before_block();
}

void Server::accept_one() {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  const int fd = ::accept4(server, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    console::line(std::string("accept failed: ") + std::strerror(errno));
    return;
  }
  const std::string peer = peer_text(addr);
  console::detail("new connection from " + peer);
  if (connections.size() >= MAX_CONNECTIONS) {
    console::line("Refusing connection from " + peer + ": " + std::to_string(MAX_CONNECTIONS) +
                  " connections are open already");
    ::close(fd);
    return;
  }
  if (!set_non_blocking(fd)) {
    console::line(std::string("cannot make the connection non-blocking: ") + std::strerror(errno));
    ::close(fd);
    return;
  }
  connections.emplace(fd, std::make_unique<Connection>(*this, fd, peer, req_handler, next_serial++));
  inputs.push_back(fd);
}

Connection* Server::lookup(int s, uint64_t serial) {
  const auto it = connections.find(s);
  if (it == connections.end() || it->second->serial != serial) return nullptr;
  return it->second.get();
}

void Server::conn_close(int s) {
  connections.erase(s);
  std::erase(inputs, s);
  std::erase(outputs, s);
  ::close(s);
}

void Server::conn_send_pending(int s, bool status) {
  const auto it = std::find(outputs.begin(), outputs.end(), s);
  if (status && it == outputs.end()) outputs.push_back(s);
  if (!status && it != outputs.end()) outputs.erase(it);
}
