// SPDX-License-Identifier: Apache-2.0
#include "master/link_session.h"

#include <string>
#include <vector>

#include "master/app_log.h"

namespace dnp3 {

// Runs the master's end of the link: frames enter at on_frame, user data passes through the
// reassembler, and whole fragments go to user_, while outgoing fragments are segmented, framed and
// given to io_. Two times drive the keep-alive: quiet_since_ starts the silence, and
// link_status_deadline_ is NEVER unless a status request is unanswered. The owner calls on_link_up
// for a new connection and on_timer at the time next_wakeup gives.
LinkSession::LinkSession(Logger& logger, const LinkConfig& config, size_t max_rx_fragment, ILinkSessionUser& user,
                         ISessionIO& io)
    : logger_(logger),
      local_(config.LocalAddr),
      remote_(config.RemoteAddr),
      max_rx_fragment_(max_rx_fragment),
      user_(user),
      io_(io),
      keep_alive_period_(to_millis(config.KeepAliveTimeout)),
      link_timeout_(to_millis(config.Timeout)),
      reassembler_(max_rx_fragment) {}

// The FCB sequence of an earlier connection means nothing now, so the first confirmed frame is
// accepted with either bit.
void LinkSession::on_link_up(Millis now) {
  reassembler_.reset();
  expected_fcb_.reset();
  quiet_since_ = now;
  link_status_deadline_ = NEVER;
}

void LinkSession::on_link_down() {
  reassembler_.reset();
  link_status_deadline_ = NEVER;
}

Millis LinkSession::keep_alive_due() const {
  // A zero keep-alive period means none, like "never".
  if (keep_alive_period_ == 0 || link_status_deadline_ != NEVER) return NEVER;
  return after(quiet_since_, keep_alive_period_);
}

// A keep-alive that is due but cannot get the line would give a wake-up time already past, again
// and again. The deadline of a request already sent still counts.
Millis LinkSession::next_wakeup(bool line_busy) const {
  return line_busy ? link_status_deadline_ : std::min(link_status_deadline_, keep_alive_due());
}

bool LinkSession::on_timer(Millis now) {
  // With a period of 60000 and a timeout of 1000, silence since 0 sends a request at 60000, which
  // expires at 61000; the next is then due at 121000. Both fields are set before the callback,
  // which may take the link down.
  if (now >= link_status_deadline_) {
    link_status_deadline_ = NEVER;
    quiet_since_ = now;
    logger_.log(flags::WARN, "Keep-alive: no link status from the outstation");
    if (!user_.on_keep_alive_failed()) return false;
  }
  // When the line is refused nothing changes, so the keep-alive stays due for a later call.
  if (now < keep_alive_due() || !user_.take_line(now)) return true;
  send_link(link::LinkHeader::request_link_status(true, remote_, local_));
  link_status_deadline_ = after(now, link_timeout_);
  user_.on_keep_alive_sent();
  return true;
}

void LinkSession::on_frame(const link::LinkHeader& header, std::span<const uint8_t> user_data, Millis now) {
  // Frames with an unhandled function also restart the silence, but they do not answer a pending
  // status request.
  quiet_since_ = now;
  switch (header.function()) {
    case link::LinkFunction::PRI_UNCONFIRMED_USER_DATA: on_user_data(user_data, header.src, now); break;
    case link::LinkFunction::PRI_CONFIRMED_USER_DATA: on_confirmed_user_data(header, user_data, now); break;
    case link::LinkFunction::PRI_RESET_LINK_STATES:
      expected_fcb_ = true;
      send_link(link::LinkHeader::ack(true, remote_, local_));
      break;
    case link::LinkFunction::PRI_TEST_LINK_STATES: send_link(link::LinkHeader::ack(true, remote_, local_)); break;
    case link::LinkFunction::PRI_REQUEST_LINK_STATUS:
      send_link(link::LinkHeader::link_status(true, remote_, local_));
      break;
    case link::LinkFunction::SEC_LINK_STATUS:
      if (link_status_deadline_ != NEVER) {
        link_status_deadline_ = NEVER;
        user_.on_keep_alive_answered();
      }
      break;
    default: break;
  }
}

void LinkSession::on_confirmed_user_data(const link::LinkHeader& header, std::span<const uint8_t> user_data,
                                         Millis now) {
  send_link(link::LinkHeader::ack(true, remote_, local_));
  // The same FCB again is the outstation repeating a frame whose ACK it missed: acknowledged above,
  // delivered once. Before any reset the first frame's FCB sets the expectation.
  if (expected_fcb_ && header.fcb != *expected_fcb_) {
    logger_.log(flags::DBG, "Ignoring a repeated confirmed link frame");
    return;
  }
  // After a reset true is expected: a frame with true is delivered and false is expected next, so
  // a repeat with true is acknowledged but not delivered.
  expected_fcb_ = !header.fcb;
  on_user_data(user_data, header.src, now);
}

void LinkSession::on_user_data(std::span<const uint8_t> segment, uint16_t source, Millis now) {
  // The reads of segment[0], the transport header, need at least one byte.
  if (segment.empty()) return;
  if (logger_.enabled(flags::TRANSPORT_RX))
    logger_.log(flags::TRANSPORT_RX, transport_header_text(segment[0], segment.size() - 1));
  // An empty result from push can also mean an unfinished fragment, so the counter is compared to
  // detect an oversized one.
  const uint64_t overflows = reassembler_.stats().overflows;
  const auto apdu = reassembler_.push(segment, source);
  if (reassembler_.stats().overflows != overflows) {
    logger_.log(flags::WARN,
                "Dropped a fragment larger than the receive limit of " + std::to_string(max_rx_fragment_) + " bytes");
    user_.on_fragment_dropped();
  }
  if (reassembler_.in_progress())
    user_.on_fragment_progress(transport::TransportHeader::from_byte(segment[0]).fir, now);
  if (apdu) user_.on_fragment(*apdu, now);
}

void LinkSession::send_fragment(std::span<const uint8_t> apdu) {
  const auto header = link::LinkHeader::unconfirmed_user_data(true, remote_, local_);
  std::vector<uint8_t> frames;
  // The extra byte is for a transport header. This is only a reservation; the vector grows if more
  // segments need more room.
  frames.reserve(link::frame_size(apdu.size() + 1));
  segmenter_.segment(apdu, [&](std::span<const uint8_t> segment) {
    if (logger_.enabled(flags::TRANSPORT_TX))
      logger_.log(flags::TRANSPORT_TX, transport_header_text(segment[0], segment.size() - 1));
    if (logger_.enabled(flags::LINK_TX)) logger_.log(flags::LINK_TX, link_header_text(header, segment.size()));
    link::append_frame(header, segment, frames);
  });
  // The frames of all segments go out in one send, in order.
  io_.send(std::move(frames));
}

void LinkSession::send_link(const link::LinkHeader& header) {
  if (logger_.enabled(flags::LINK_TX)) logger_.log(flags::LINK_TX, link_header_text(header, 0));
  io_.send(link::encode_frame(header, {}));
}

}  // namespace dnp3
