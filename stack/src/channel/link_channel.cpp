// SPDX-License-Identifier: Apache-2.0
#include "channel/link_channel.h"

#include <algorithm>

#include "channel/master_stack.h"
#include "master/app_log.h"

namespace dnp3 {

// Keeps one connection open while at least one of its stacks is enabled, and moves phase_ between
// IDLE, OPENING, OPEN and the final SHUTDOWN. Received bytes pass through the parser to
// dispatch(), which picks the stack by its address pair; requests going out are ordered by turns_.
// Stacks and listeners may call back into the channel while being notified, so the phase is set
// before they hear of a change, lists are copied before looping, and the phase is checked again
// afterwards.
LinkChannel::LinkChannel(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels,
                         std::shared_ptr<IChannelListener> listener)
    : runtime_(std::move(runtime)), logger_(runtime_->log_handler, std::move(id), levels) {
  if (listener) listeners_.push_back(std::move(listener));
}

LinkChannel::~LinkChannel() = default;

void LinkChannel::add_stack(std::shared_ptr<MasterStack> stack) {
  if (phase_ == Phase::SHUTDOWN) return;
  stacks_.push_back(std::move(stack));
  on_enabled_changed();
}

void LinkChannel::remove_stack(const MasterStack* stack) {
  // The claim goes before the stack does: turns_ knows stacks only by address, and a claim left
  // behind would hold the line until the link drops.
  wake(turns_.release(stack));
  std::erase_if(stacks_, [&](const auto& s) { return s.get() == stack; });
  on_enabled_changed();
}

bool LinkChannel::has_stack(uint16_t local, uint16_t remote) const {
  return std::any_of(stacks_.begin(), stacks_.end(),
                     [&](const auto& s) { return s->local_addr() == local && s->remote_addr() == remote; });
}

bool LinkChannel::any_enabled() const {
  return std::any_of(stacks_.begin(), stacks_.end(), [](const auto& s) { return s->enabled(); });
}

void LinkChannel::set_state(ChannelState state) {
  state_ = state;
  // Iterates over a copy, since a callback may shut the channel down and so clear listeners_.
  for (auto& listener : std::vector(listeners_)) listener->OnStateChange(state);
}

void LinkChannel::report_error(ChannelErrorKind kind, const std::string& detail) {
  const ChannelError error{kind, detail};
  for (auto& listener : std::vector(listeners_)) listener->OnChannelError(error);
}

void LinkChannel::add_listener(std::shared_ptr<IChannelListener> listener) {
  if (!listener || phase_ == Phase::SHUTDOWN) return;
  // A listener that joins a CLOSED channel hears nothing yet, as CLOSED is the state every channel
  // starts in.
  if (state_ != ChannelState::CLOSED) listener->OnStateChange(state_);
  listeners_.push_back(std::move(listener));
}

void LinkChannel::on_enabled_changed() {
  if (phase_ == Phase::SHUTDOWN) return;
  const bool wanted = any_enabled();
  if (wanted && phase_ == Phase::IDLE) {
    begin_open();
  } else if (!wanted && phase_ != Phase::IDLE) {
    // Read before the phase is overwritten. Stacks are told the link went down only if it had been
    // up, and by then is_open() already answers false.
    const bool was_open = phase_ == Phase::OPEN;
    close_link();
    phase_ = Phase::IDLE;
    if (was_open) {
      links_down();
      set_state(ChannelState::CLOSED);
    }
  }
}

void LinkChannel::shutdown() {
  if (phase_ == Phase::SHUTDOWN) return;
  const bool was_open = phase_ == Phase::OPEN;
  close_link();
  phase_ = Phase::SHUTDOWN;
  // Moved out so that a stack calling remove_stack() from its callback cannot disturb the loops
  // below; the local vector also keeps the stacks alive until both are done.
  auto stacks = std::move(stacks_);
  stacks_.clear();
  turns_.clear();
  if (was_open) {
    for (auto& s : stacks) s->on_link_down();
    set_state(ChannelState::CLOSED);
  }
  for (auto& s : stacks) s->detach();
  set_state(ChannelState::SHUTDOWN);
  listeners_.clear();
}

void LinkChannel::on_opened() {
  phase_ = Phase::OPEN;
  ++connections_;
  delivered_frame_ = false;
  // Half a frame left from the previous connection must not be joined to the first bytes of this
  // one.
  parser_.reset();
  turns_.clear();
  set_state(ChannelState::OPEN);
  for (auto& s : std::vector(stacks_)) {
    // An earlier callback may have closed the link; the remaining stacks must then not be told it
    // is up.
    if (phase_ != Phase::OPEN) break;
    if (s->enabled()) s->on_link_up();
  }
}

void LinkChannel::links_down() {
  turns_.clear();
  for (auto& s : std::vector(stacks_)) s->on_link_down();
}

bool LinkChannel::close_to_reopen() {
  close_link();
  phase_ = Phase::OPENING;
  links_down();
  set_state(ChannelState::CLOSED);
  if (phase_ != Phase::OPENING) return false;  // a callback disabled or shut the channel down
  // Covers stacks that are no longer enabled although no callback moved the phase.
  if (!any_enabled()) {
    phase_ = Phase::IDLE;
    return false;
  }
  set_state(ChannelState::OPENING);
  return true;
}

void LinkChannel::feed(std::span<const uint8_t> bytes) {
  parser_.feed(bytes, [&](const link::Frame& frame) { dispatch(frame.header, frame.user_data); });
}

void LinkChannel::dispatch(const link::LinkHeader& header, std::span<const uint8_t> user_data) {
  if (phase_ != Phase::OPEN) return;  // a stack closed the link while the read's frames were handed out
  delivered_frame_ = true;
  if (logger_.enabled(flags::LINK_RX)) logger_.log(flags::LINK_RX, link_header_text(header, user_data.size()));
  if (header.dir) return;  // our own direction: an echo or a misconfigured peer
  MasterStack* by_dest = nullptr;
  // With stacks (local 1, remote 10) and (1, 11), a frame from 11 to 1 reaches the second. One
  // from 12 to 1 is an unknown source, reported to the last stack with local 1; one to 5 is an
  // unknown destination, reported to the first stack.
  for (auto& s : stacks_) {
    if (s->local_addr() != header.dest) continue;
    by_dest = s.get();
    if (s->remote_addr() == header.src) return s->on_frame(header, user_data);
  }
  if (by_dest) return by_dest->on_unknown_source(header.src);
  if (!stacks_.empty()) stacks_.front()->on_unknown_destination(header.dest);
}

void LinkChannel::fail_connection(std::string reason) {
  if (phase_ != Phase::OPEN) return;
  // Other outstations still answer on a shared link: only the silent one's tasks fail.
  if (std::count_if(stacks_.begin(), stacks_.end(), [](const auto& s) { return s->enabled(); }) > 1) {
    logger_.log(flags::INFO, "Shared link stays open: " + reason);
    return;
  }
  asio::post(runtime_->io, [self = shared_from_this(), reason = std::move(reason), link = connections_] {
    // The link may have closed, or closed and reopened, since the post: a failure noted on
    // connection 3 must not end connection 4.
    if (self->phase_ != Phase::OPEN || self->connections_ != link) return;
    self->logger_.log(flags::WARN, "Connection closed: " + reason);
    self->fail_link();
  });
}

bool LinkChannel::acquire_turn(const MasterStack& stack, int priority) {
  // With the link not open the stack is refused without being queued, so no on_turn() follows from
  // this call.
  return phase_ == Phase::OPEN && turns_.acquire(&stack, priority);
}

void LinkChannel::release_turn(const MasterStack& stack) { wake(turns_.release(&stack)); }

void LinkChannel::wake(LineTurns::Id next) {
  if (!next) return;
  for (auto& s : stacks_) {
    if (s.get() != next) continue;
    // Posted: the stack that gave the turn back is still inside its own call.
    asio::post(runtime_->io, [weak = std::weak_ptr<MasterStack>(s)] {
      if (auto stack = weak.lock()) stack->on_turn();
    });
    return;
  }
}

}  // namespace dnp3
