// SPDX-License-Identifier: Apache-2.0
#include "channel/dialin_listener.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "master/app_log.h"

namespace dnp3 {

namespace {
// The first byte of a TLS handshake record; a DNP3 frame starts with 0x05.
constexpr uint8_t TLS_HANDSHAKE = 0x16;
// An accept that failed (out of descriptors) is tried again after this.
constexpr std::chrono::milliseconds ACCEPT_RETRY{200};

// Renders the pairs for the log as source->destination, for example "10->1, 11->1".
std::string seen_text(const std::vector<std::pair<uint16_t, uint16_t>>& seen) {
  std::string text;
  for (const auto& [src, dest] : seen) {
    if (!text.empty()) text += ", ";
    text += std::to_string(src) + "->" + std::to_string(dest);
  }
  return text.empty() ? "none" : text;
}
}  // namespace

const char* DialInOutcomeToString(DialInOutcome outcome) {
  switch (outcome) {
    case DialInOutcome::MATCHED: return "matched";
    case DialInOutcome::REFUSED: return "refused";
    case DialInOutcome::UNMATCHED: return "unmatched";
  }
  return "unknown";
}

// Each socket step runs only if the ones before it succeeded, so ec still holds the first failure
// when it is turned into the exception text.
DialInListener::DialInListener(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels,
                               const ListenerConfig& config, std::shared_ptr<IListenerHandler> handler)
    : runtime_(std::move(runtime)),
      logger_(runtime_->log_handler, std::move(id), levels),
      config_(config),
      handler_(std::move(handler)),
      acceptor_(runtime_->io),
      accept_retry_(runtime_->io) {
  asio::error_code ec;
  const auto address = asio::ip::make_address(config.address, ec);
  if (ec) throw std::invalid_argument("listen address is not an IP address: " + config.address);
  const asio::ip::tcp::endpoint endpoint(address, config.port);
  acceptor_.open(endpoint.protocol(), ec);
  // Has to be set before bind() to have effect; on POSIX systems it lets a restarted listener bind
  // while old connections linger in TIME_WAIT.
  if (!ec) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::invalid_argument("cannot listen on " + config.address + " port " + std::to_string(config.port) + ": " +
                                ec.message());
  // Asked of the socket rather than taken from the config, since a configured port of 0 lets the
  // system choose one.
  port_ = acceptor_.local_endpoint().port();
}

DialInListener::~DialInListener() = default;

void DialInListener::start() {
  logger_.log(flags::INFO, "Listening on: " + config_.address + ", port " + std::to_string(port_));
  accept();
}

void DialInListener::shutdown() {
  if (stopped_) return;
  // Set before anything is cancelled, so that an accept completion already queued sees it and does
  // not start another accept.
  stopped_ = true;
  asio::error_code ignored;
  acceptor_.close(ignored);
  accept_retry_.cancel();
  for (const auto& caller : callers_) {
    caller->timer.cancel();
    caller->link->close();
  }
  // Emptying the set is what silences late completions: timer, peek, handshake and read handlers
  // return when their caller is no longer in it.
  callers_.clear();
}

void DialInListener::shutdown_with_channels() {
  shutdown();
  // The list is swapped out before the loop, so nothing a channel does while shutting down can
  // alter what is being iterated.
  for (auto& weak : std::exchange(channels_, {}))
    if (auto channel = weak.lock()) channel->shutdown();
}

void DialInListener::add_channel(std::shared_ptr<DialInChannel> channel) {
  // Pruned when the list has doubled since the last pruning, so that adding thousands stays linear.
  if (channels_.size() >= prune_at_) {
    std::erase_if(channels_, [](const auto& weak) { return weak.expired(); });
    // With 100 channels left the next pruning comes at 200; with 10 left it comes at the floor of
    // 64.
    prune_at_ = std::max<size_t>(64, 2 * channels_.size());
  }
  channels_.push_back(std::move(channel));
}

// Returns owning pointers, so a channel cannot disappear while a caller of this method is walking
// the list.
std::vector<std::shared_ptr<DialInChannel>> DialInListener::live_channels() {
  std::vector<std::shared_ptr<DialInChannel>> live;
  live.reserve(channels_.size());
  for (const auto& weak : channels_)
    if (auto channel = weak.lock(); channel && channel->wants_calls()) live.push_back(std::move(channel));
  return live;
}

// Keeps one accept outstanding: each success starts the next at once, while a failure starts it
// from the retry timer, so that a lasting error does not spin the worker.
void DialInListener::accept() {
  if (stopped_) return;
  acceptor_.async_accept([self = shared_from_this()](const asio::error_code& ec, asio::ip::tcp::socket socket) {
    if (self->stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      self->logger_.log(flags::WARN, "Accept failed: " + ec.message());
      self->accept_retry_.expires_after(ACCEPT_RETRY);
      self->accept_retry_.async_wait([self](const asio::error_code& wec) {
        if (!wec) self->accept();
      });
      return;
    }
    self->on_accepted(std::move(socket));
    self->accept();
  });
}

// Registers the connection and starts two things side by side: a timer for the probes and the
// deadline, and a peek at the first byte. Whichever comes first settles whether the caller is
// plain or TLS.
void DialInListener::on_accepted(asio::ip::tcp::socket socket) {
  auto caller = std::make_shared<Caller>(std::make_shared<DialInLink>(runtime_, std::move(socket)), runtime_->io);
  // The caller is not in the set yet; finish() copes, as erasing an absent entry and cancelling an
  // idle timer do nothing.
  if (callers_.size() >= MAX_CALLERS) return finish(caller, DialInOutcome::REFUSED, "too many callers waiting");
  callers_.insert(caller);
  const auto now = std::chrono::steady_clock::now();
  caller->deadline = now + std::chrono::milliseconds(config_.listenTimeout.GetMilliseconds());
  // A listen timeout shorter than PROBE_AFTER wins: with 1500 ms the timer first fires at the
  // deadline, and no probe is sent.
  arm(caller, std::min(caller->deadline, now + PROBE_AFTER));
  caller->link->peek_first([self = shared_from_this(), caller](std::optional<uint8_t> first) {
    // The timer may already have declared this caller plain and begun reading; handling the peek
    // as well would start a second read.
    if (caller->kind_known || !self->callers_.contains(caller)) return;
    if (!first) return self->finish(caller, DialInOutcome::UNMATCHED, "closed before sending a frame");
    if (*first == TLS_HANDSHAKE) return self->start_tls(caller);
    self->start_plain(caller);
  });
}

void DialInListener::start_plain(const CallerPtr& caller) {
  caller->kind_known = true;
  read(caller);
}

// The handshake record was only peeked at, so it is still in the socket for the TLS stream to
// read.
void DialInListener::start_tls(const CallerPtr& caller) {
  caller->kind_known = true;
  if (!tls_context_) return finish(caller, DialInOutcome::REFUSED, "TLS, and no outstation here dials in over TLS");
  caller->link->handshake(tls_context_, [self = shared_from_this(), caller](const asio::error_code& ec) {
    if (!self->callers_.contains(caller)) return;
    if (ec) return self->finish(caller, DialInOutcome::REFUSED, "TLS handshake failed: " + ec.message());
    self->read(caller);
  });
}

// Reads in a loop, one read at a time, until the caller is identified, fails or sends too much.
// The loop stops on a match, which leaves the link free for the channel to issue its own read.
void DialInListener::read(const CallerPtr& caller) {
  // Stays true from here on. For a TLS caller it marks that the handshake is complete, which
  // on_timer() needs to know before it sends a probe.
  caller->reading = true;
  caller->link->read([self = shared_from_this(), caller](const asio::error_code& ec, std::span<const uint8_t> bytes) {
    if (!self->callers_.contains(caller)) return;
    if (ec) return self->finish(caller, DialInOutcome::UNMATCHED, "closed before identifying itself: " + ec.message());
    if (auto header = caller->identifier.feed(bytes)) return self->identify(caller, *header);
    if (caller->identifier.overflowed())
      return self->finish(caller, DialInOutcome::UNMATCHED, "no valid frame in its first bytes");
    self->read(caller);
  });
}

// Looks for the channel that has the frame's exact source and destination pair. The first one
// found decides: if it refuses the connection, the caller is closed and no further channel is
// tried.
void DialInListener::identify(const CallerPtr& caller, const link::LinkHeader& header) {
  for (auto& channel : live_channels()) {
    const auto pairs = channel->outstations();
    if (std::find(pairs.begin(), pairs.end(), std::make_pair(header.src, header.dest)) == pairs.end()) continue;
    if (auto refusal = channel->refusal(*caller->link); !refusal.empty())
      return finish(caller, DialInOutcome::REFUSED, "outstation " + std::to_string(header.src) + ": " + refusal);
    // Comes before adopt(), so the caller's timer is cancelled and its entry gone by the time the
    // channel owns the link. A MATCHED finish leaves the link open.
    finish(caller, DialInOutcome::MATCHED, {});
    return channel->adopt(caller->link, caller->identifier.take_kept());
  }
  finish(caller, DialInOutcome::UNMATCHED,
         "names no outstation registered here (outstation " + std::to_string(header.src) + ", master " +
             std::to_string(header.dest) + ")");
}

void DialInListener::arm(const CallerPtr& caller, std::chrono::steady_clock::time_point at) {
  // Setting a new expiry cancels a wait still pending on this timer, whose handler then gets an
  // error and returns, so one wait at most is live per caller.
  caller->timer.expires_at(at);
  caller->timer.async_wait([self = shared_from_this(), caller](const asio::error_code& ec) {
    if (ec || !self->callers_.contains(caller)) return;
    self->on_timer(caller);
  });
}

void DialInListener::on_timer(const CallerPtr& caller) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= caller->deadline)
    return finish(caller, DialInOutcome::UNMATCHED, "not identified within the listen timeout");
  // Nothing has arrived: a TLS caller would have sent its handshake, so this one is plain.
  if (!caller->kind_known) start_plain(caller);
  // During a TLS handshake nothing may be written yet, so the probe is skipped and only the timer
  // goes on.
  if (!caller->link->is_tls() || caller->reading) send_probe(caller);
  // With a listen timeout of 5000 ms the timer fires at about 2000, 3000 and 4000 ms for probes,
  // then at 5000 ms, where the deadline test above ends it.
  arm(caller, std::min(caller->deadline, now + PROBE_SPACING));
}

// Channels already connected, or that would refuse this link anyway, are left out. The list is
// rebuilt for each probe, so a channel that gets its call meanwhile drops out.
void DialInListener::send_probe(const CallerPtr& caller) {
  if (!caller->probe.empty()) return;  // the last one is still being written
  std::vector<std::pair<uint16_t, uint16_t>> waiting;
  for (const auto& channel : live_channels()) {
    if (channel->connected() || !channel->refusal(*caller->link).empty()) continue;
    for (const auto& pair : channel->outstations()) waiting.push_back(pair);
  }
  if (waiting.empty()) return;
  // The counter goes round the list: with three pairs waiting, successive probes take entries 0,
  // 1, 2, then 0 again.
  const auto [outstation, master] = waiting[caller->probes++ % waiting.size()];
  caller->probe = probe_frame(outstation, master);
  // The write refers to caller->probe directly; capturing caller keeps that buffer alive even if
  // the caller is finished first. Clearing it on completion permits the next probe.
  caller->link->write(caller->probe, [caller](const asio::error_code&) { caller->probe.clear(); });
}

void DialInListener::finish(const CallerPtr& caller, DialInOutcome outcome, const std::string& reason) {
  // Callers reach here holding their own shared pointer, so erasing the set's copy does not
  // destroy the object used below.
  callers_.erase(caller);
  caller->timer.cancel();
  DialInReport report{outcome, caller->link->peer_text(), caller->link->peer().port(), caller->identifier.seen(),
                      reason};
  if (outcome != DialInOutcome::MATCHED) {
    caller->link->close();
    logger_.log(flags::WARN, std::string("Dial-in connection ") + DialInOutcomeToString(outcome) + ": " + report.peer +
                                 ", port " + std::to_string(report.peerPort) + ": " + reason +
                                 " (frames seen: " + seen_text(report.seen) + ")");
  }
  if (handler_) handler_->OnDialIn(report);
}

}  // namespace dnp3
