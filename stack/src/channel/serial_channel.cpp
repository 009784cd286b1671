// SPDX-License-Identifier: Apache-2.0
#include "channel/serial_channel.h"

#include <algorithm>

#include "channel/master_stack.h"

namespace dnp3 {

namespace {
// A line that cannot drain this many queued writes is stuck; further frames are dropped.
constexpr size_t MAX_QUEUED_WRITES = 1024;

// Same clock and unit as MasterStack::now(), which line_busy_until() is compared with.
int64_t to_ms(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
}  // namespace

SerialChannel::SerialChannel(std::shared_ptr<Runtime> runtime, std::string id, uint32_t levels,
                             const ChannelRetry& retry, const SerialSettings& settings,
                             std::shared_ptr<IChannelListener> listener)
    : LinkChannel(std::move(runtime), std::move(id), levels, std::move(listener)),
      retry_(retry),
      settings_(settings),
      port_(runtime_->io),
      retry_timer_(runtime_->io),
      gap_timer_(runtime_->io),
      next_retry_ms_(retry.minOpenRetry.GetMilliseconds()) {}

SerialChannel::~SerialChannel() = default;

// At 9600 baud with 8 data bits, no parity and 1 stop bit a character takes 10 bits, so 96 bytes
// take 100 ms.
SerialChannel::Clock::duration SerialChannel::wire_time(size_t bytes) const {
  // A start bit, the data bits, a parity bit if any, the stop bits.
  const uint64_t bits_per_char =
      1 + settings_.dataBits + (settings_.parity == Parity::None ? 0 : 1) + settings_.stopBits;
  // A baud rate of 0 would divide by zero below.
  const uint64_t baud = std::max<uint32_t>(settings_.baud, 1);
  return std::chrono::microseconds(bytes * bits_per_char * 1'000'000 / baud);
}

int64_t SerialChannel::line_busy_until() const {
  if (phase_ != Phase::OPEN) return 0;
  auto busy = tx_wire_free_;
  if (const size_t to_come = frame_bytes_to_come(); to_come > 0)
    busy = std::max(busy, std::max(last_rx_, Clock::now()) + wire_time(to_come));
  return to_ms(busy);
}

void SerialChannel::begin_open() {
  phase_ = Phase::OPENING;
  // A fresh opening starts the backoff over, whatever earlier failures had raised it to.
  next_retry_ms_ = retry_.minOpenRetry.GetMilliseconds();
  set_state(ChannelState::OPENING);
  try_open();
}

// Options are set one after another until one fails; that error is returned, and try_open() then
// treats the whole opening as failed.
asio::error_code SerialChannel::apply_settings() {
  using asio::serial_port_base;
  const auto parity = settings_.parity == Parity::Even  ? serial_port_base::parity::even
                      : settings_.parity == Parity::Odd ? serial_port_base::parity::odd
                                                        : serial_port_base::parity::none;
  const auto flow = settings_.flowType == FlowControl::Hardware   ? serial_port_base::flow_control::hardware
                    : settings_.flowType == FlowControl::Software ? serial_port_base::flow_control::software
                                                                  : serial_port_base::flow_control::none;
  // Every value other than 2 selects one stop bit.
  const auto stop = settings_.stopBits == 2 ? serial_port_base::stop_bits::two : serial_port_base::stop_bits::one;
  asio::error_code ec;
  port_.set_option(serial_port_base::baud_rate(settings_.baud), ec);
  if (!ec) port_.set_option(serial_port_base::character_size(settings_.dataBits), ec);
  if (!ec) port_.set_option(serial_port_base::parity(parity), ec);
  if (!ec) port_.set_option(serial_port_base::stop_bits(stop), ec);
  if (!ec) port_.set_option(serial_port_base::flow_control(flow), ec);
  return ec;
}

void SerialChannel::try_open() {
  logger_.log(flags::INFO, "Opening serial port: " + settings_.deviceName);
  asio::error_code ec;
  port_.open(settings_.deviceName, ec);
  if (!ec) ec = apply_settings();
  if (ec) {
    logger_.log(flags::WARN, "Error opening serial port: " + settings_.deviceName + ": " + ec.message());
    asio::error_code ignored;
    // The port may have opened and then refused a setting. It must be closed, as open() fails on a
    // port that is already open.
    port_.close(ignored);
    // The delay is taken before doubling: with a minimum of 1000 ms and a maximum of 5000 ms the
    // waits are 1000, 2000, 4000, 5000 and 5000 again.
    const auto delay = next_retry_ms_;
    next_retry_ms_ = std::min(next_retry_ms_ * 2, retry_.maxOpenRetry.GetMilliseconds());
    return schedule_reopen(delay);
  }
  logger_.log(flags::INFO, "Opened serial port: " + settings_.deviceName);
  // The turnaround gap counts from the opening, and wire time left over from an earlier connection
  // is forgotten.
  last_rx_ = tx_wire_free_ = Clock::now();
  on_opened();
  // A stack or listener called from on_opened() may have closed the port again.
  if (phase_ == Phase::OPEN) start_read();
}

void SerialChannel::schedule_reopen(int64_t delay_ms) {
  // A negative delay becomes an immediate retry.
  retry_timer_.expires_after(std::chrono::milliseconds(std::max<int64_t>(delay_ms, 0)));
  // Cancelling cannot recall a completion that is already queued. close_link() raises generation_,
  // so such a handler sees a number other than its own and does nothing.
  const auto gen = generation_;
  retry_timer_.async_wait([self = self(), gen](const asio::error_code& ec) {
    if (ec || gen != self->generation_ || self->phase_ != Phase::OPENING) return;
    self->try_open();
  });
}

void SerialChannel::start_read() {
  const auto gen = generation_;
  auto& buffer = runtime_->read_buffer;
  port_.async_read_some(asio::buffer(buffer), [self = self(), gen](const asio::error_code& ec, size_t n) {
    if (gen != self->generation_ || self->phase_ != Phase::OPEN) return;
    if (ec) {
      self->logger_.log(flags::WARN, "Serial port closed: " + ec.message());
      return self->on_lost();
    }
    self->last_rx_ = Clock::now();
    self->feed(std::span<const uint8_t>(self->runtime_->read_buffer.data(), n));
    // Frames handed out by feed() can lead a stack to close the link, after which no new read may
    // start.
    if (gen != self->generation_ || self->phase_ != Phase::OPEN) return;
    self->start_read();
    self->try_send();
  });
}

void SerialChannel::transmit(std::vector<uint8_t> frames) {
  // The queue count includes the write in progress, which stays at the front until it completes.
  if (phase_ != Phase::OPEN || tx_queue_.size() >= MAX_QUEUED_WRITES) return;
  tx_queue_.push_back(std::move(frames));
  try_send();
}

// The single place where writes start, with at most one under way. It returns at once when there
// is nothing to do, so callers need not check first.
void SerialChannel::try_send() {
  if (writing_ || gap_waiting_ || tx_queue_.empty() || phase_ != Phase::OPEN) return;
  const auto now = Clock::now();
  // With a turnaround of 20 ms, nothing is sent until 20 ms after the last bytes were received.
  auto quiet_at = last_rx_ + std::chrono::milliseconds(settings_.turnaroundMs);
  // A frame still arriving: not before its last byte (a read wakes the send earlier when it ends).
  if (const size_t to_come = frame_bytes_to_come(); to_come > 0)
    quiet_at = std::max(quiet_at, now + wire_time(to_come));
  if (quiet_at > now) {
    gap_waiting_ = true;
    gap_timer_.expires_at(quiet_at);
    const auto gen = generation_;
    gap_timer_.async_wait([self = self(), gen](const asio::error_code& ec) {
      // Checked before the flag is touched: after a reopening, gap_waiting_ belongs to the new
      // connection.
      if (gen != self->generation_) return;
      self->gap_waiting_ = false;
      if (!ec) self->try_send();
    });
    return;
  }
  writing_ = true;
  // An estimate of when the last byte leaves the wire, since a write may complete as soon as the
  // system has buffered it. Writes add up: two of 100 ms started close together keep the line busy
  // for about 200 ms from the first.
  tx_wire_free_ = std::max(tx_wire_free_, now) + wire_time(tx_queue_.front().size());
  const auto gen = generation_;
  asio::async_write(port_, asio::buffer(tx_queue_.front()), [self = self(), gen](const asio::error_code& ec, size_t) {
    if (gen != self->generation_) return;
    self->writing_ = false;
    if (self->phase_ != Phase::OPEN) return;
    if (ec) {
      self->logger_.log(flags::WARN, "Serial write failed: " + ec.message());
      return self->on_lost();
    }
    // Removed only now, because the write reads directly from the front element.
    self->tx_queue_.pop_front();
    self->try_send();
  });
}

void SerialChannel::on_lost() {
  // False means that no stack wants the link any more or that a callback changed the phase, so no
  // retry is scheduled.
  if (!close_to_reopen()) return;
  schedule_reopen(retry_.minOpenRetry.GetMilliseconds());
}

void SerialChannel::close_link() {
  // Raised first, so that every handler still queued from this connection counts as stale.
  ++generation_;
  // Errors are dropped on purpose: this also runs while waiting for a retry, when the port is not
  // open and cancel() reports an error.
  asio::error_code ignored;
  retry_timer_.cancel();
  gap_timer_.cancel();
  port_.cancel(ignored);
  port_.close(ignored);
  tx_queue_.clear();
  // Stale handlers return before clearing these flags; left set, they would block try_send() on
  // the next connection.
  writing_ = false;
  gap_waiting_ = false;
}

}  // namespace dnp3
