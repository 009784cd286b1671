// SPDX-License-Identifier: Apache-2.0
#pragma once
// The listener handle the user holds: adds dial-in channels (one per line), loads the TLS server
// context from the first TLS outstation's files, and shuts the listener down when released.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "channel/dialin_listener.h"
#include "channel/handles.h"
#include "dnp3stack/dialin.h"

namespace dnp3 {

class ListenerHandle final : public IListener {
 public:
  ListenerHandle(std::shared_ptr<DialInListener> listener, std::shared_ptr<Runtime> runtime);
  ~ListenerHandle() override;

  std::shared_ptr<IChannel> AddDialIn(const LogName& id, uint32_t levels, const DialInSettings& settings,
                                      std::shared_ptr<IChannelListener> listener) override;
  uint16_t Port() const override { return listener_->port(); }
  void Shutdown() override;

 private:
  // The files of the TLS server context: every TLS outstation on the listener must name these.
  void check_tls(const TLSConfig& tls);

  std::shared_ptr<DialInListener> listener_;
  std::shared_ptr<Runtime> runtime_;
  std::mutex mutex_;
  struct Line {
    std::weak_ptr<ChannelHandle> handle;
    DialInSettings settings;
  };
  std::map<std::string, Line> lines_;
  std::optional<TLSConfig> tls_files_;
};

}  // namespace dnp3
