// SPDX-License-Identifier: Apache-2.0
#pragma once
// A master session on a channel: feeds it the channel's events and the clock, keeps the one timer
// it asks for, and carries its frames and its requests to drop the connection to the channel.
// Lives on the worker thread.
#include <asio.hpp>
#include <memory>

#include "channel/link_peer.h"
#include "channel/runtime.h"
#include "master/master_session.h"

namespace dnp3 {

class MasterStack final : public ISessionIO, public std::enable_shared_from_this<MasterStack> {
 public:
  MasterStack(const std::shared_ptr<ILinkTransmitter>& channel, std::shared_ptr<Runtime> runtime, Logger logger,
              std::shared_ptr<ISOEHandler> soe, std::shared_ptr<IMasterApplication> app,
              const MasterStackConfig& config);

  uint16_t local_addr() const { return session_.config().link.LocalAddr; }
  uint16_t remote_addr() const { return session_.config().link.RemoteAddr; }
  bool enabled() const { return enabled_ && !detached_; }
  // Safe to hold and read from any thread.
  const std::shared_ptr<MasterStats>& stats() const { return session_.stats(); }

  // From the channel.
  void on_link_up();
  void on_link_down();
  void on_frame(const link::LinkHeader& header, std::span<const uint8_t> user_data);
  void on_unknown_source(uint16_t src) { session_.on_unknown_source(src); }
  void on_unknown_destination(uint16_t dest) { session_.on_unknown_destination(dest); }
  // The line's turn, asked for earlier, is this stack's now.
  void on_turn();
  // The channel is gone: nothing more happens on this stack.
  void detach();

  // From the user's handles (posted to the worker thread).
  void enable();
  void disable();
  void shutdown();
  void set_log_filters(uint32_t filters) { session_.logger().set_filters(filters); }
  void reconfigure(const MasterChanges& changes);
  void add_scan(std::shared_ptr<MasterTask> task, Millis first_run_delay = 0);
  void remove_scan(const MasterTask* task) { session_.remove_recurring(task); }
  void submit(std::shared_ptr<MasterTask> task);
  void demand(MasterTask& task);
  // From a handler's hold of a confirm (posted to the worker thread).
  void release_confirm(uint64_t id, std::function<void(bool sent)> done);
  void give_up_confirm(uint64_t id);

  // ISessionIO
  void send(std::vector<uint8_t> frames) override;
  void arm_timer(Millis at) override;
  void fail_connection(std::string reason) override;
  bool acquire_turn(int priority) override;
  void release_turn() override;
  std::shared_ptr<IConfirmHold> hold_confirm(uint64_t id) override;

 private:
  static Millis now();
  void on_timer();

  std::weak_ptr<ILinkTransmitter> channel_;
  std::shared_ptr<Runtime> runtime_;
  asio::steady_timer timer_;
  Millis armed_at_ = NEVER;
  MasterSession session_;
  bool enabled_ = false;
  bool detached_ = false;
};

}  // namespace dnp3
