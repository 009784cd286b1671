// SPDX-License-Identifier: Apache-2.0
#pragma once
// What every kind of channel shares: the master stacks on it, opening while any of them is enabled,
// routing received link frames to the stack they are addressed to, the line's turns, and the rule
// that one outstation falling silent closes only a link of its own. The kinds (TCP client, serial
// port) open, read, write and close the connection.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "channel/line_turns.h"
#include "channel/link_peer.h"
#include "channel/runtime.h"
#include "dnp3stack/master.h"
#include "link/frame_parser.h"
#include "log/logger.h"

namespace dnp3 {

class LinkChannel : public ILinkTransmitter, public std::enable_shared_from_this<LinkChannel> {
 public:
  LinkChannel(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels,
              std::shared_ptr<IChannelListener> listener);
  ~LinkChannel() override;

  // All below run on the worker thread.
  void add_stack(std::shared_ptr<MasterStack> stack);
  void remove_stack(const MasterStack* stack) override;
  bool has_stack(uint16_t local, uint16_t remote) const;
  void shutdown();
  bool is_open() const override { return phase_ == Phase::OPEN; }
  // The backoff between failed attempts, for kinds that reconnect; a wait already begun keeps its
  // length.
  virtual void set_retry(const ChannelRetry& retry) { (void)retry; }

  void on_enabled_changed() override;
  // Runs after the caller returns (posted), so the stack that calls it is not re-entered.
  void fail_connection(std::string reason) override;
  bool acquire_turn(const MasterStack& stack, int priority) override;
  void release_turn(const MasterStack& stack) override;

  // Another user of a shared channel: hears of its state from now on, starting with the current one.
  void add_listener(std::shared_ptr<IChannelListener> listener);

  const std::shared_ptr<Runtime>& runtime() const { return runtime_; }
  const Logger& logger() const { return logger_; }

 protected:
  enum class Phase { IDLE, OPENING, OPEN, SHUTDOWN };

  // Starts opening (phase OPENING); the kind calls on_opened() once the link is up.
  virtual void begin_open() = 0;
  // Closes whatever is open or opening and drops queued writes; completions already queued must
  // find nothing to do.
  virtual void close_link() = 0;
  // The link is dead: close it and reopen as after a failed attempt. Runs with phase OPEN.
  virtual void fail_link() = 0;

  bool any_enabled() const;
  void set_state(ChannelState state);
  // Tells every listener why an attempt failed or the connection ended.
  void report_error(ChannelErrorKind kind, const std::string& detail);
  // The link is up: enabled stacks hear of it.
  void on_opened();
  // The link went down: every stack hears of it, and the turns start afresh.
  void links_down();
  // The link failed: closes it and tells the stacks; true when it should be opened again (some
  // stack is still enabled), and then the phase is OPENING.
  bool close_to_reopen();
  // Received bytes: whole frames go to the stacks they are addressed to.
  void feed(std::span<const uint8_t> bytes);
  // Bytes still to come of a frame begun (0: none is arriving).
  size_t frame_bytes_to_come() const { return parser_.bytes_to_complete(); }

  std::shared_ptr<Runtime> runtime_;
  Logger logger_;
  // One per user of the channel (several when outstations share it); bounded by its masters.
  std::vector<std::shared_ptr<IChannelListener>> listeners_;
  ChannelState state_ = ChannelState::CLOSED;
  Phase phase_ = Phase::IDLE;
  bool delivered_frame_ = false;  // on the current connection
  uint64_t connections_ = 0;      // links opened so far: a posted failure ends only its own
  std::vector<std::shared_ptr<MasterStack>> stacks_;

 private:
  void dispatch(const link::LinkHeader& header, std::span<const uint8_t> user_data);
  void wake(LineTurns::Id next);

  link::FrameParser parser_;
  LineTurns turns_;
};

}  // namespace dnp3
