// SPDX-License-Identifier: Apache-2.0
#include "channel/tcp_client_channel.h"

#include <netinet/tcp.h>

#include <algorithm>

#include "channel/master_stack.h"
#include "master/app_log.h"

namespace dnp3 {

namespace {

// A refused connect is the outstation's (or a firewall's) answer; anything else (no answer, no
// route) left the attempt without one.
ChannelErrorKind connect_error_kind(const asio::error_code& ec) {
  return ec == asio::error::connection_refused ? ChannelErrorKind::REFUSED : ChannelErrorKind::TIMED_OUT;
}

}  // namespace

namespace {
// A connection that cannot drain this many queued writes is stuck; further frames are dropped.
constexpr size_t MAX_QUEUED_WRITES = 1024;
// A connection that ends sooner than this counts as a failed attempt even if frames arrived: an
// outstation that takes connections one at a time and drops the older one would otherwise be
// redialled without pause.
constexpr std::chrono::seconds MIN_PROVEN_CONNECTION{1};

// TCP's own liveness checks, so that a peer gone without a FIN or RST (a dropped cellular link, a
// power-cycled device behind a terminal server) ends the connection in about a minute instead of
// the kernel's quarter of an hour: probes after 30 s idle, every 10 s, 3 of them; unacknowledged
// sends give up after 60 s.
using KeepIdle = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>;
using KeepInterval = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>;
using KeepCount = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>;
using UserTimeout = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_USER_TIMEOUT>;

// Applies the options in order and stops at the first one the system refuses, returning that
// error; those set before it stay in force. The caller only logs the error, so the connection
// carries on.
asio::error_code set_liveness_options(asio::ip::tcp::socket& socket) {
  asio::error_code ec;
  socket.set_option(asio::socket_base::keep_alive(true), ec);
  if (!ec) socket.set_option(KeepIdle(30), ec);
  if (!ec) socket.set_option(KeepInterval(10), ec);
  if (!ec) socket.set_option(KeepCount(3), ec);
  // This option takes milliseconds, while the keep-alive values are in seconds. The two limits
  // agree: 30 s idle plus 3 probes 10 s apart is also 60 s.
  if (!ec) socket.set_option(UserTimeout(60'000), ec);
  return ec;
}
}  // namespace

// The members are built from runtime_, since the runtime argument has already been moved into the
// base class by then.
TcpClientChannel::TcpClientChannel(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels,
                                   const ChannelRetry& retry, std::string host, const asio::ip::address_v4& local,
                                   uint16_t port, std::shared_ptr<IChannelListener> listener)
    : LinkChannel(std::move(runtime), std::move(id), levels, std::move(listener)),
      socket_(runtime_->io),
      retry_(retry),
      host_(std::move(host)),
      local_(local),
      port_(port),
      resolver_(runtime_->io),
      retry_timer_(runtime_->io),
      next_retry_ms_(retry.minOpenRetry.GetMilliseconds()) {}

TcpClientChannel::~TcpClientChannel() = default;

void TcpClientChannel::set_retry(const ChannelRetry& retry) {
  retry_ = retry;
  // Keeps a backoff in progress but brings it inside the new limits: 8000 ms becomes 4000 under
  // limits of 1000 and 4000. The inner max covers a maximum below the minimum, for which
  // std::clamp is undefined. A retry timer already running keeps its old delay.
  next_retry_ms_ = std::clamp(next_retry_ms_, retry_.minOpenRetry.GetMilliseconds(),
                              std::max(retry_.minOpenRetry.GetMilliseconds(), retry_.maxOpenRetry.GetMilliseconds()));
}

void TcpClientChannel::begin_open() {
  // Set before resolving, because the resolve, connect and retry completions give up unless the
  // phase is OPENING.
  phase_ = Phase::OPENING;
  next_retry_ms_ = retry_.minOpenRetry.GetMilliseconds();
  set_state(ChannelState::OPENING);
  start_resolve();
}

void TcpClientChannel::start_resolve() {
  logger_.log(flags::INFO, "Connecting to: " + host_ + ", port " + std::to_string(port_));
  const auto gen = generation_;
  if (auto refused = before_connect(); !refused.empty()) {
    // Reported from the loop, not from within: a zero retry delay must not recurse.
    asio::post(runtime_->io, [self = self(), gen, refused = std::move(refused)] {
      if (gen != self->generation_ || self->phase_ != Phase::OPENING) return;
      self->on_connect_failed(ChannelErrorKind::CERTIFICATE_REJECTED, refused);
    });
    return;
  }
  resolver_.async_resolve(asio::ip::tcp::v4(), host_, std::to_string(port_),
                          [self = self(), gen](const asio::error_code& ec, auto results) {
                            if (gen != self->generation_ || self->phase_ != Phase::OPENING) return;
                            if (ec) return self->on_connect_failed(connect_error_kind(ec), ec.message());
                            self->try_connect(std::move(results), 0);
                          });
}

void TcpClientChannel::try_connect(asio::ip::tcp::resolver::results_type endpoints, size_t next) {
  if (next >= endpoints.size())
    return on_connect_failed(ChannelErrorKind::REFUSED, "no address of the host accepted the connection");
  auto it = endpoints.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(next));
  const auto endpoint = it->endpoint();
  asio::error_code ec;
  socket_.close(ec);
  socket_.open(asio::ip::tcp::v4(), ec);
  if (!ec) socket_.bind(asio::ip::tcp::endpoint(local_, 0), ec);
  if (ec) return on_connect_failed(ChannelErrorKind::REFUSED, ec.message());
  const auto gen = generation_;
  socket_.async_connect(endpoint,
                        [self = self(), gen, endpoints = std::move(endpoints), next](const asio::error_code& ec) {
                          if (gen != self->generation_ || self->phase_ != Phase::OPENING) return;
                          if (ec) {
                            if (next + 1 < endpoints.size()) return self->try_connect(endpoints, next + 1);
                            return self->on_connect_failed(connect_error_kind(ec), ec.message());
                          }
                          self->on_connected();
                        });
}

void TcpClientChannel::on_connect_failed(ChannelErrorKind kind, const std::string& reason) {
  logger_.log(flags::WARN, "Error Connecting: " + reason);
  report_error(kind, reason);
  asio::error_code ignored;
  socket_.close(ignored);
  schedule_reconnect(take_retry_delay());
}

int64_t TcpClientChannel::take_retry_delay() {
  const auto delay = next_retry_ms_;
  // With limits of 1000 and 5000 ms, successive failures wait 1000, 2000, 4000, 5000 and then 5000
  // again.
  next_retry_ms_ = std::min(next_retry_ms_ * 2, retry_.maxOpenRetry.GetMilliseconds());
  return delay;
}

void TcpClientChannel::schedule_reconnect(int64_t delay_ms) {
  if (delay_ms <= 0) return start_resolve();
  retry_timer_.expires_after(std::chrono::milliseconds(delay_ms));
  const auto gen = generation_;
  retry_timer_.async_wait([self = self(), gen](const asio::error_code& ec) {
    if (ec || gen != self->generation_ || self->phase_ != Phase::OPENING) return;
    self->start_resolve();
  });
}

void TcpClientChannel::on_connected() {
  asio::error_code ec;
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  // Lets read_some return would_block instead of stalling the io thread when there turns out to be
  // nothing to read.
  socket_.non_blocking(true, ec);
  if (const auto liveness = set_liveness_options(socket_)) {
    logger_.log(flags::WARN, "TCP keep-alive not set: " + liveness.message());
  }
  logger_.log(flags::INFO, "Connected to: " + host_ + ", port " + std::to_string(port_));
  // Taken before on_tcp_connected, so under TLS the handshake time counts towards
  // MIN_PROVEN_CONNECTION.
  connected_at_ = std::chrono::steady_clock::now();
  on_tcp_connected();
}

void TcpClientChannel::on_tcp_connected() {
  on_opened();
  if (phase_ == Phase::OPEN) start_read();
}

void TcpClientChannel::start_read() {
  const auto gen = generation_;
  // Wait for readiness, then read into the runtime's shared buffer.
  socket_.async_wait(asio::ip::tcp::socket::wait_read, [self = self(), gen](const asio::error_code& ec) {
    if (gen != self->generation_ || self->phase_ != Phase::OPEN) return;
    asio::error_code rec = ec;
    size_t n = 0;
    auto& buffer = self->runtime_->read_buffer;
    if (!rec) n = self->socket_.read_some(asio::buffer(buffer), rec);
    if (rec == asio::error::would_block || rec == asio::error::try_again) return self->start_read();
    if (rec) return self->on_closed_under(ChannelErrorKind::CLOSED_BY_PEER, rec.message());
    self->feed(std::span<const uint8_t>(buffer.data(), n));
    if (gen == self->generation_ && self->phase_ == Phase::OPEN) self->start_read();
  });
}

void TcpClientChannel::transmit(std::vector<uint8_t> frames) {
  if (phase_ != Phase::OPEN || tx_queue_.size() >= MAX_QUEUED_WRITES) return;
  // The front entry is the memory of the write in progress and stays queued until it completes.
  // Appending to a deque does not move it, and writing_ keeps two writes from interleaving on the
  // stream.
  tx_queue_.push_back(std::move(frames));
  if (!writing_) start_write();
}

void TcpClientChannel::start_write() {
  writing_ = true;
  const auto gen = generation_;
  asio::async_write(socket_, asio::buffer(tx_queue_.front()), [self = self(), gen](const asio::error_code& ec, size_t) {
    // A completion from a closed connection must not reach on_written, where it would clear the
    // new connection's writing_ flag and pop a frame not yet sent.
    if (gen == self->generation_) self->on_written(ec);
  });
}

void TcpClientChannel::on_written(const asio::error_code& ec) {
  writing_ = false;
  if (phase_ != Phase::OPEN) return;
  if (ec) {
    logger_.log(flags::WARN, "Write failed: " + ec.message());
    report_error(ChannelErrorKind::CLOSED_BY_PEER, ec.message());
    return on_connection_lost(false);
  }
  tx_queue_.pop_front();
  if (!tx_queue_.empty()) start_write();
}

void TcpClientChannel::on_closed_under(ChannelErrorKind kind, const std::string& reason) {
  logger_.log(flags::WARN, "Connection closed: " + reason);
  report_error(kind, reason);
  on_connection_lost(false);
}

void TcpClientChannel::on_connection_lost(bool failed) {
  // Both conditions must hold: a connection that delivered frames but lasted 0.5 s is not proven
  // and takes the next backoff step.
  const bool proven = delivered_frame_ && std::chrono::steady_clock::now() - connected_at_ >= MIN_PROVEN_CONNECTION;
  if (!close_to_reopen()) return;
  // A connection that worked restarts the backoff; one that did not waits like a refused connect.
  if (proven) next_retry_ms_ = retry_.minOpenRetry.GetMilliseconds();
  if (proven && !failed) return schedule_reconnect(retry_.reconnectDelay.GetMilliseconds());
  // A proven connection that ended as failed also comes here, but with the backoff just reset:
  // with a minimum of 1000 ms it waits 1000, and the next failure 2000.
  schedule_reconnect(take_retry_delay());
}

void TcpClientChannel::close_link() {
  // Bumped before anything is cancelled, so handlers of the old link find themselves stale
  // whenever they run.
  ++generation_;
  asio::error_code ignored;
  resolver_.cancel();
  retry_timer_.cancel();
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  // Frames queued for the old connection are dropped, not sent on the next one.
  tx_queue_.clear();
  writing_ = false;
}

}  // namespace dnp3
