// SPDX-License-Identifier: Apache-2.0
#pragma once
// The channel of an outstation (or of a line of them) that dials in: it never connects itself.
// While a master on it is enabled it waits for its listener to hand it a connection matched to one
// of its outstations; a newer matched connection replaces the one it has; one that ends or fails
// leaves it waiting for the next call.
#include <deque>
#include <memory>
#include <vector>

#include "channel/dialin_identify.h"
#include "channel/dialin_link.h"
#include "channel/link_channel.h"
#include "dnp3stack/dialin.h"

namespace dnp3 {

class DialInChannel final : public LinkChannel {
 public:
  DialInChannel(std::shared_ptr<Runtime> runtime, LogName id, uint32_t levels, DialInSettings settings,
                std::shared_ptr<IChannelListener> listener);
  ~DialInChannel() override;

  const DialInSettings& settings() const { return settings_; }
  // Waiting for its outstations' connection, or holding one: a caller may be matched to it.
  bool wants_calls() const { return phase_ == Phase::OPENING || phase_ == Phase::OPEN; }
  bool connected() const { return phase_ == Phase::OPEN; }
  // Why a caller that names one of its outstations may not have it; empty when it may.
  std::string refusal(const DialInLink& link) const;
  // The (outstation, master) address pairs of its enabled masters.
  std::vector<std::pair<uint16_t, uint16_t>> outstations() const;
  // Takes over a matched connection; `kept` holds every byte read from it so far, the identifying
  // frame among them, which is processed like the frames that follow.
  void adopt(std::shared_ptr<DialInLink> link, std::vector<uint8_t> kept);

  void transmit(std::vector<uint8_t> frames) override;

 private:
  std::shared_ptr<DialInChannel> self() { return std::static_pointer_cast<DialInChannel>(shared_from_this()); }
  void begin_open() override;
  void close_link() override;
  void fail_link() override;
  void start_read();
  void start_write();
  void on_lost(const std::string& reason);

  DialInSettings settings_;
  Networks networks_;
  std::shared_ptr<DialInLink> link_;
  std::deque<std::vector<uint8_t>> tx_queue_;
  bool writing_ = false;
};

}  // namespace dnp3
