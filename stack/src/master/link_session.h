// SPDX-License-Identifier: Apache-2.0
#pragma once
// The master's link layer toward one outstation, with transport reassembly and segmenting under
// it: answers the outstation's link services, acknowledges confirmed user data and delivers it once
// per frame count bit, asks for the link status after a keep-alive period of silence, and hands
// whole fragments up. No sockets or timers of its own: the session above drives it with the clock.
#include <cstdint>
#include <optional>
#include <span>

#include "dnp3stack/config.h"
#include "link/link_frame.h"
#include "log/logger.h"
#include "master/clock.h"
#include "master/session_io.h"
#include "transport/reassembler.h"
#include "transport/segmenter.h"

namespace dnp3 {

// What the link session hands to the layer above it.
class ILinkSessionUser {
 public:
  virtual ~ILinkSessionUser() = default;
  // A whole application fragment; the span is valid during the call.
  virtual void on_fragment(std::span<const uint8_t> apdu, Millis now) = 0;
  // A segment of a fragment still unfinished arrived (`first`: it began the fragment).
  virtual void on_fragment_progress(bool first, Millis now) = 0;
  // A fragment was dropped for exceeding the receive limit.
  virtual void on_fragment_dropped() = 0;
  // The link session wants to send a request that expects an answer: whether the line is free
  // for it now (otherwise the session is woken when it is).
  virtual bool take_line(Millis now) = 0;
  virtual void on_keep_alive_sent() = 0;
  virtual void on_keep_alive_answered() = 0;
  // No link status came back in time. Returns false when the link went down during the call.
  virtual bool on_keep_alive_failed() = 0;
};

class LinkSession {
 public:
  LinkSession(Logger& logger, const LinkConfig& config, size_t max_rx_fragment, ILinkSessionUser& user, ISessionIO& io);

  void on_link_up(Millis now);
  void on_link_down();
  void on_frame(const link::LinkHeader& header, std::span<const uint8_t> user_data, Millis now);
  // Runs the keep-alive at or after next_wakeup(); false when the link went down meanwhile.
  bool on_timer(Millis now);
  // `line_busy`: the session waits for the line, so a keep-alive already due does not wake it.
  Millis next_wakeup(bool line_busy) const;

  // Sends one application fragment as unconfirmed user data, segmented.
  void send_fragment(std::span<const uint8_t> apdu);
  // Forgets a fragment half received (its response was abandoned).
  void drop_partial_fragment() { reassembler_.reset(); }
  bool awaiting_status() const { return link_status_deadline_ != NEVER; }
  // Counted from the last frame received, as before.
  void set_keep_alive_period(Millis period) { keep_alive_period_ = period; }

 private:
  void on_user_data(std::span<const uint8_t> segment, uint16_t source, Millis now);
  void on_confirmed_user_data(const link::LinkHeader& header, std::span<const uint8_t> user_data, Millis now);
  void send_link(const link::LinkHeader& header);
  Millis keep_alive_due() const;

  Logger& logger_;
  uint16_t local_;
  uint16_t remote_;
  size_t max_rx_fragment_;
  ILinkSessionUser& user_;
  ISessionIO& io_;
  // Configured durations, NEVER for "never".
  Millis keep_alive_period_;
  Millis link_timeout_;

  transport::Reassembler reassembler_;
  transport::Segmenter segmenter_;
  // The FCB the next confirmed user data frame carries; unknown until a reset or the first frame.
  std::optional<bool> expected_fcb_;
  // A status request goes out one keep-alive period after this: the last frame received, or the
  // last request that went unanswered.
  Millis quiet_since_ = 0;
  Millis link_status_deadline_ = NEVER;
};

}  // namespace dnp3
