// SPDX-License-Identifier: Apache-2.0
#pragma once
// A listening socket for outstations that dial in. Each accepted connection is read until its
// first valid frame from an outstation; the (SRC, DEST) pair of that frame picks the dial-in
// channel it is handed to, with every byte read so far. A connection silent for PROBE_AFTER is
// sent REQUEST_LINK_STATUS for each outstation still waiting for its call, one every PROBE_SPACING,
// and the answer identifies it. One not matched within the listen timeout, from outside the
// outstation's networks, or naming no outstation registered here is closed and reported. TLS
// connections are told from plain ones by their first byte (a TLS handshake record). Lives on the
// worker thread, but for the constructor, which binds.
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <memory>
#include <unordered_set>
#include <vector>

#include "channel/dialin_channel.h"
#include "channel/dialin_identify.h"
#include "channel/dialin_link.h"
#include "channel/runtime.h"
#include "dnp3stack/dialin.h"
#include "log/logger.h"

namespace dnp3 {

class DialInListener : public std::enable_shared_from_this<DialInListener> {
 public:
  static constexpr std::chrono::milliseconds PROBE_AFTER{2000};
  static constexpr std::chrono::milliseconds PROBE_SPACING{1000};
  // Connections accepted and not yet matched; more are closed at once.
  static constexpr size_t MAX_CALLERS = 10000;

  // Binds and listens; throws std::invalid_argument when the address is not an IP address or
  // cannot be bound.
  DialInListener(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels, const ListenerConfig& config,
                 std::shared_ptr<IListenerHandler> handler);
  ~DialInListener();

  uint16_t port() const { return port_; }
  // Worker thread from here on.
  void start();
  void shutdown();
  // The manager's end: the dial-in channels added here shut down too.
  void shutdown_with_channels();
  void add_channel(std::shared_ptr<DialInChannel> channel);
  void set_tls_context(std::shared_ptr<asio::ssl::context> context) { tls_context_ = std::move(context); }

 private:
  struct Caller {
    Caller(std::shared_ptr<DialInLink> link, asio::io_context& io) : link(std::move(link)), timer(io) {}
    std::shared_ptr<DialInLink> link;
    CallerIdentifier identifier;
    asio::steady_timer timer;
    std::chrono::steady_clock::time_point deadline;
    bool kind_known = false;  // plain or TLS, once the first byte or the first probe time has come
    bool reading = false;
    size_t probes = 0;
    std::vector<uint8_t> probe;  // the probe being written
  };
  using CallerPtr = std::shared_ptr<Caller>;

  void accept();
  void on_accepted(asio::ip::tcp::socket socket);
  void start_plain(const CallerPtr& caller);
  void start_tls(const CallerPtr& caller);
  void read(const CallerPtr& caller);
  void identify(const CallerPtr& caller, const link::LinkHeader& header);
  void arm(const CallerPtr& caller, std::chrono::steady_clock::time_point at);
  void on_timer(const CallerPtr& caller);
  void send_probe(const CallerPtr& caller);
  // Ends the caller's time here: handed over (MATCHED) or closed, logged and reported.
  void finish(const CallerPtr& caller, DialInOutcome outcome, const std::string& reason);
  std::vector<std::shared_ptr<DialInChannel>> live_channels();

  std::shared_ptr<Runtime> runtime_;
  Logger logger_;
  ListenerConfig config_;
  std::shared_ptr<IListenerHandler> handler_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer accept_retry_;
  uint16_t port_ = 0;
  bool stopped_ = false;
  std::shared_ptr<asio::ssl::context> tls_context_;
  std::vector<std::weak_ptr<DialInChannel>> channels_;
  size_t prune_at_ = 64;
  std::unordered_set<CallerPtr> callers_;
};

}  // namespace dnp3
