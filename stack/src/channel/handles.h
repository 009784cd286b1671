// SPDX-License-Identifier: Apache-2.0
#pragma once
// The handles the user holds. Each call is posted to the worker thread; releasing the last handle
// of a master or channel shuts it down there.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "channel/link_channel.h"
#include "dnp3stack/master.h"
#include "dnp3stack/soe_handler.h"

namespace dnp3 {

class MasterStack;

// The hold a handler is given on confirm `id` of `stack`: Release and the end of an unreleased hold
// are posted to the worker thread. A stack gone by then reports the confirm not sent.
std::shared_ptr<IConfirmHold> make_confirm_hold(std::shared_ptr<Runtime> runtime, std::weak_ptr<MasterStack> stack,
                                                uint64_t id);

class ChannelHandle final : public IChannel, public std::enable_shared_from_this<ChannelHandle> {
 public:
  explicit ChannelHandle(std::shared_ptr<LinkChannel> channel) : channel_(std::move(channel)) {}
  ~ChannelHandle() override;

  std::shared_ptr<IMaster> AddMaster(const LogName& id, std::shared_ptr<ISOEHandler> soe_handler,
                                     std::shared_ptr<IMasterApplication> application,
                                     const MasterStackConfig& config) override;
  void Shutdown() override;
  void SetRetry(const ChannelRetry& retry) override;
  const std::shared_ptr<LinkChannel>& channel() const { return channel_; }

  // A master released: its address pair may be used again.
  void release_addresses(uint16_t local, uint16_t remote);

 private:
  std::shared_ptr<LinkChannel> channel_;
  std::mutex mutex_;
  std::vector<std::pair<uint16_t, uint16_t>> addresses_;  // (local, remote) of the masters added
};

}  // namespace dnp3
