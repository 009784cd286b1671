// SPDX-License-Identifier: Apache-2.0
#pragma once
// A serial port (RS-232, or RS-485 with several outstations on one line): opens the device with its
// line settings while any stack on it is enabled, reopens with backoff after an error, and is
// half-duplex minded: it never starts sending while a frame is arriving, waits the turnaround gap
// after the last byte received, and tells the stacks how long the bytes in flight still take at the
// line's bit rate.
#include <asio.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "channel/link_channel.h"
#include "dnp3stack/config.h"

namespace dnp3 {

class SerialChannel final : public LinkChannel {
 public:
  SerialChannel(std::shared_ptr<Runtime> runtime, std::string id, uint32_t levels, const ChannelRetry& retry,
                const SerialSettings& settings, std::shared_ptr<IChannelListener> listener);
  ~SerialChannel() override;

  void transmit(std::vector<uint8_t> frames) override;
  int64_t line_busy_until() const override;

 private:
  using Clock = std::chrono::steady_clock;

  void begin_open() override;
  void close_link() override;
  void fail_link() override { on_lost(); }

  std::shared_ptr<SerialChannel> self() { return std::static_pointer_cast<SerialChannel>(shared_from_this()); }
  void try_open();
  asio::error_code apply_settings();
  void schedule_reopen(int64_t delay_ms);
  void start_read();
  // Sends the next queued frames once the line is quiet: no frame arriving, the gap waited.
  void try_send();
  void on_lost();
  // Wire time of `bytes` characters at the line's settings.
  Clock::duration wire_time(size_t bytes) const;

  ChannelRetry retry_;
  SerialSettings settings_;
  asio::serial_port port_;
  asio::steady_timer retry_timer_;
  asio::steady_timer gap_timer_;
  int64_t next_retry_ms_;
  uint64_t generation_ = 0;  // bumps on each close so stale completions are ignored
  Clock::time_point last_rx_{};
  Clock::time_point tx_wire_free_{};  // when what was written so far has left the wire

  std::deque<std::vector<uint8_t>> tx_queue_;
  bool writing_ = false;
  bool gap_waiting_ = false;
};

}  // namespace dnp3
