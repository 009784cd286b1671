// SPDX-License-Identifier: Apache-2.0
#include "channel/dialin_channel.h"

#include "channel/master_stack.h"
#include "master/app_log.h"

namespace dnp3 {

namespace {
// A connection that cannot drain this many queued writes is stuck; further frames are dropped.
constexpr size_t MAX_QUEUED_WRITES = 1024;
}  // namespace

// Runs a read loop and a write queue over the one connection that adopt() hands in. Each
// completion starts the next operation, so one read and one write at most are under way per link.
// Completions compare their captured link with link_ first, which makes those of a replaced
// connection do nothing. Lost and failed links all go through close_to_reopen().
DialInChannel::DialInChannel(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels, DialInSettings settings,
                             std::shared_ptr<IChannelListener> listener)
    : LinkChannel(std::move(runtime), std::move(id), levels, std::move(listener)),
      settings_(std::move(settings)),
      networks_(Networks::parse(settings_.from)) {}

DialInChannel::~DialInChannel() {
  if (link_) link_->close();
}

std::string DialInChannel::refusal(const DialInLink& link) const {
  if (!networks_.admits(link.peer().address())) return "address outside the outstation's networks";
  if (settings_.tls && !link.is_tls()) return "plain TCP for an outstation that dials in over TLS";
  if (!settings_.tls && link.is_tls()) return "TLS for an outstation that dials in over plain TCP";
  if (settings_.tls) {
    const auto& name = settings_.tls->serverName;
    if (name && !name->empty() && !link.certificate_names(*name))
      return "certificate does not carry the outstation's name " + *name;
  }
  return {};
}

std::vector<std::pair<uint16_t, uint16_t>> DialInChannel::outstations() const {
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (const auto& s : stacks_)
    if (s->enabled()) pairs.emplace_back(s->remote_addr(), s->local_addr());
  return pairs;
}

// There is nothing to connect: entering OPENING is what makes wants_calls() true.
void DialInChannel::begin_open() {
  phase_ = Phase::OPENING;
  set_state(ChannelState::OPENING);
}

void DialInChannel::adopt(std::shared_ptr<DialInLink> link, std::vector<uint8_t> kept) {
  if (!wants_calls()) return link->close();
  if (phase_ == Phase::OPEN) {
    logger_.log(flags::WARN, "Connection replaced by a newer one from " + link->peer_text());
    // When the channel does not go back to waiting, the new connection is closed too.
    if (!close_to_reopen()) return link->close();
  }
  link_ = std::move(link);
  logger_.log(flags::INFO, "Connected from: " + link_->peer_text() + ", port " + std::to_string(link_->peer().port()));
  on_opened();
  if (phase_ != Phase::OPEN) return;
  // The kept bytes came first on the wire, so they are fed before any new read. Opening or feeding
  // may end the connection, hence the phase checks around it.
  feed(kept);
  if (phase_ == Phase::OPEN) start_read();
}

void DialInChannel::start_read() {
  auto link = link_;
  // Capturing self and link keeps both alive until the read completes.
  link->read([self = self(), link](const asio::error_code& ec, std::span<const uint8_t> bytes) {
    if (self->link_ != link || self->phase_ != Phase::OPEN) return;
    if (ec) return self->on_lost(ec.message());
    self->feed(bytes);
    if (self->link_ == link && self->phase_ == Phase::OPEN) self->start_read();
  });
}

void DialInChannel::transmit(std::vector<uint8_t> frames) {
  if (phase_ != Phase::OPEN || tx_queue_.size() >= MAX_QUEUED_WRITES) return;
  tx_queue_.push_back(std::move(frames));
  if (!writing_) start_write();
}

void DialInChannel::start_write() {
  writing_ = true;
  auto link = link_;
  // The front entry leaves the queue only when its write has succeeded, so it counts towards the
  // limit meanwhile.
  link->write(tx_queue_.front(), [self = self(), link](const asio::error_code& ec) {
    // Tested before writing_ is touched, since that flag may now belong to a newer link's write.
    if (self->link_ != link) return;
    self->writing_ = false;
    if (self->phase_ != Phase::OPEN) return;
    if (ec) return self->on_lost("write failed: " + ec.message());
    self->tx_queue_.pop_front();
    if (!self->tx_queue_.empty()) self->start_write();
  });
}

void DialInChannel::on_lost(const std::string& reason) {
  logger_.log(flags::WARN, "Connection closed: " + reason);
  close_to_reopen();
}

void DialInChannel::fail_link() { close_to_reopen(); }

void DialInChannel::close_link() {
  if (link_) link_->close();
  link_.reset();
  // Frames queued for the old connection must not go out on the next one. writing_ is reset here
  // because the old write's completion returns without doing so.
  tx_queue_.clear();
  writing_ = false;
}

}  // namespace dnp3
