#pragma once
// A TCP client connection to one outstation address, shared by the master stacks on it: resolves
// the host, binds the local address, connects while any stack is enabled, reconnects with backoff,
// and hands received link frames to the stack they are addressed to.
#include <asio.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "channel/link_peer.h"
#include "channel/runtime.h"
#include "dnp3stack/master.h"
#include "link/frame_parser.h"
#include "log/logger.h"

namespace dnp3 {

class MasterStack;

class TcpClientChannel final : public ILinkTransmitter, public std::enable_shared_from_this<TcpClientChannel> {
 public:
  TcpClientChannel(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels, const ChannelRetry& retry,
                   std::string host, const asio::ip::address_v4& local, uint16_t port,
                   std::shared_ptr<IChannelListener> listener);
  ~TcpClientChannel() override;

  // All below run on the worker thread.
  void add_stack(std::shared_ptr<MasterStack> stack);
  void remove_stack(const MasterStack* stack);
  bool has_stack(uint16_t local, uint16_t remote) const;
  void shutdown();
  bool is_open() const { return phase_ == Phase::OPEN; }

  void transmit(std::vector<uint8_t> frames) override;
  void on_enabled_changed() override;
  // Runs after the caller returns (posted), so the stack that calls it is not re-entered.
  void fail_connection(std::string reason) override;

  const std::shared_ptr<Runtime>& runtime() const { return runtime_; }
  const Logger& logger() const { return logger_; }

 private:
  enum class Phase { IDLE, OPENING, OPEN, SHUTDOWN };

  bool any_enabled() const;
  void set_state(ChannelState state);
  void begin_open();
  void start_resolve();
  void try_connect(asio::ip::tcp::resolver::results_type endpoints, size_t next);
  void on_connect_failed(const std::string& reason);
  // The delay before the next attempt after a failed one; doubles the following one up to the max.
  int64_t take_retry_delay();
  void on_connected();
  void start_read();
  void start_write();
  // `failed`: the connection ends as a failed attempt whatever it delivered.
  void on_connection_lost(bool failed);
  void schedule_reconnect(int64_t delay_ms);
  void close_socket();
  void dispatch(const link::LinkHeader& header, std::span<const uint8_t> user_data);

  // The runtime outlives the sockets and timers below, which are destroyed first.
  std::shared_ptr<Runtime> runtime_;
  Logger logger_;
  ChannelRetry retry_;
  std::string host_;
  asio::ip::address_v4 local_;
  uint16_t port_;
  std::shared_ptr<IChannelListener> listener_;

  asio::ip::tcp::resolver resolver_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer retry_timer_;
  Phase phase_ = Phase::IDLE;
  int64_t next_retry_ms_;
  // What the current connection has shown: a connection that closes before either counts as a
  // failed attempt and is paced like a refused connect.
  std::chrono::steady_clock::time_point connected_at_{};
  bool delivered_frame_ = false;
  uint64_t generation_ = 0;  // bumps on each close so stale completions are ignored

  std::vector<std::shared_ptr<MasterStack>> stacks_;
  link::FrameParser parser_;
  std::deque<std::vector<uint8_t>> tx_queue_;
  bool writing_ = false;
};

}  // namespace dnp3
