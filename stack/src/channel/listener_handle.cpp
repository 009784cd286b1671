// SPDX-License-Identifier: Apache-2.0
#include "channel/listener_handle.h"

#include <stdexcept>

#include "channel/tls_context.h"

namespace dnp3 {

namespace {
// Turns the user's calls into work posted to the worker thread, where the listener and its
// channels run. Line and TLS bookkeeping stays on the calling thread under mutex_, so bad settings
// throw straight to the caller. Channels on a named line are shared while a handle to them lives;
// TLS outstations share one server context, compared by its four file paths alone.
bool same_files(const TLSConfig& a, const TLSConfig& b) {
  return a.caFile == b.caFile && a.certFile == b.certFile && a.keyFile == b.keyFile && a.crlFile == b.crlFile;
}
}  // namespace

ListenerHandle::ListenerHandle(std::shared_ptr<DialInListener> listener, std::shared_ptr<Runtime> runtime)
    : listener_(std::move(listener)), runtime_(std::move(runtime)) {
  // Captures the listener and not this, because the handle may be released before the worker gets
  // to it.
  runtime_->post([listener = listener_] { listener->start(); });
}

ListenerHandle::~ListenerHandle() { Shutdown(); }

void ListenerHandle::Shutdown() {
  runtime_->post([listener = listener_] { listener->shutdown(); });
}

void ListenerHandle::check_tls(const TLSConfig& tls) {
  if (tls_files_) {
    // Called with mutex_ held, which guards tls_files_.
    if (!same_files(*tls_files_, tls))
      throw std::invalid_argument("TLS files differ from those of the listener's other TLS outstations");
    return;
  }
  auto context = tls::make_server_context(tls);
  // Remembered only once loading has succeeded; if it throws, the next TLS outstation may still
  // name other files.
  tls_files_ = tls;
  runtime_->post([listener = listener_, context = std::move(context)]() mutable {
    listener->set_tls_context(std::move(context));
  });
}

std::shared_ptr<IChannel> ListenerHandle::AddDialIn(const LogName& id, uint32_t levels, const DialInSettings& settings,
                                                    std::shared_ptr<IChannelListener> listener) {
  (void)Networks::parse(settings.from);  // throws for a bad network before anything is registered
  std::lock_guard lock(mutex_);
  if (!settings.line.empty()) {
    if (auto it = lines_.find(settings.line); it != lines_.end()) {
      // An expired handle counts as no line at all: a new channel is made and its entry replaces
      // the old one below.
      if (auto handle = it->second.handle.lock()) {
        if (!(it->second.settings == settings))
          throw std::invalid_argument("dial-in settings differ from those of the line " + settings.line);
        runtime_->post([channel = handle->channel(), listener] { channel->add_listener(listener); });
        return handle;
      }
    }
  }
  // Checked before the channel exists, so a mismatch leaves nothing registered, and a new context
  // is posted ahead of the channel that needs it.
  if (settings.tls) check_tls(*settings.tls);
  auto channel = std::make_shared<DialInChannel>(runtime_, id, levels, settings, std::move(listener));
  runtime_->post([target = listener_, channel] { target->add_channel(channel); });
  auto handle = std::make_shared<ChannelHandle>(std::move(channel));
  // The map holds the handle weakly, so the user's release still ends the channel.
  if (!settings.line.empty()) lines_.insert_or_assign(settings.line, Line{handle, settings});
  return handle;
}

}  // namespace dnp3
