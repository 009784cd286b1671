// SPDX-License-Identifier: Apache-2.0
#pragma once
// A TCP client connection to one outstation address, or to a terminal server in front of several
// outstations on one line: resolves the host, binds the local address, connects while any stack on
// it is enabled and reconnects with backoff. A kind that runs a protocol over the TCP connection (TLS)
// derives from it and replaces how the connection opens, reads and writes.
#include <asio.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "channel/link_channel.h"

namespace dnp3 {

class TcpClientChannel : public LinkChannel {
 public:
  TcpClientChannel(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels, const ChannelRetry& retry,
                   std::string host, const asio::ip::address_v4& local, uint16_t port,
                   std::shared_ptr<IChannelListener> listener);
  ~TcpClientChannel() override;

  void transmit(std::vector<uint8_t> frames) override;
  void set_retry(const ChannelRetry& retry) override;

 protected:
  // The TCP connection is up: the plain channel is open now.
  virtual void on_tcp_connected();
  // Before each connection attempt: empty to go on, else why the attempt fails (paced as a refused
  // connection).
  virtual std::string before_connect() { return {}; }
  virtual void start_read();
  virtual void start_write();
  void close_link() override;
  // An attempt failed (WARN line with `reason`, reported as `kind`): the next waits like a
  // refused connect.
  void on_connect_failed(ChannelErrorKind kind, const std::string& reason);
  // The connection ended under the channel (WARN line "Connection closed: ..."), reported as `kind`.
  void on_closed_under(ChannelErrorKind kind, const std::string& reason);
  // The front of the queue went out (or failed): the next goes.
  void on_written(const asio::error_code& ec);
  // `failed`: the connection ends as a failed attempt whatever it delivered.
  void on_connection_lost(bool failed);

  asio::ip::tcp::socket socket_;
  uint64_t generation_ = 0;  // bumps on each close so stale completions are ignored
  std::deque<std::vector<uint8_t>> tx_queue_;
  bool writing_ = false;

 private:
  void begin_open() override;
  void fail_link() override { on_connection_lost(true); }

  std::shared_ptr<TcpClientChannel> self() { return std::static_pointer_cast<TcpClientChannel>(shared_from_this()); }
  void start_resolve();
  void try_connect(asio::ip::tcp::resolver::results_type endpoints, size_t next);
  // The delay before the next attempt after a failed one; doubles the following one up to the max.
  int64_t take_retry_delay();
  void on_connected();
  void schedule_reconnect(int64_t delay_ms);

  ChannelRetry retry_;
  std::string host_;
  asio::ip::address_v4 local_;
  uint16_t port_;

  asio::ip::tcp::resolver resolver_;
  asio::steady_timer retry_timer_;
  int64_t next_retry_ms_;
  // When the current connection began: one that closes too soon, or before any frame, counts as a
  // failed attempt and is paced like a refused connect.
  std::chrono::steady_clock::time_point connected_at_{};
};

}  // namespace dnp3
