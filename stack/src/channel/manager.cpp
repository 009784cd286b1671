// SPDX-License-Identifier: Apache-2.0
#include "dnp3stack/manager.h"

#include <algorithm>
#include <asio.hpp>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "channel/dialin_listener.h"
#include "channel/handles.h"
#include "channel/listener_handle.h"
#include "channel/runtime.h"
#include "channel/serial_channel.h"
#include "channel/tcp_client_channel.h"
#include "channel/tls_client_channel.h"
#include "channel/tls_context.h"

namespace dnp3 {

namespace {
// Owns the worker thread that runs all channel work, and builds channels and listeners for the
// user. Each Add call checks its arguments on the calling thread, registers the new object weakly
// for the later shutdown and returns a handle that the user owns. Shared links are looked up by a
// text key first and created only when no live one is found. Stopping shuts channels down on the
// worker, then ends the event loop, joins the thread and drains what is still queued.
constexpr size_t FIRST_PRUNE = 64;

asio::ip::address_v4 parse_local(const std::string& local) {
  asio::error_code ec;
  auto address = asio::ip::make_address_v4(local, ec);
  if (ec) throw std::invalid_argument("local address is not an IPv4 address: " + local);
  return address;
}

// The context of a TLS channel; null when its files cannot be loaded yet and the channel is to try
// them again at each connection attempt.
std::shared_ptr<asio::ssl::context> client_context(const TLSConfig& tls) {
  // Without retryFileErrors a load failure goes straight to the caller of the Add method, and no
  // channel is created.
  if (!tls.retryFileErrors) return tls::make_client_context(tls);
  try {
    return tls::make_client_context(tls);
  } catch (const std::invalid_argument&) {
    return nullptr;
  }
}
}  // namespace

// State shared between the user's threads and the worker. channels_mutex guards channels,
// listeners, shared and prune_at; stop_mutex only serialises stop(). Neither is recursive, so
// methods that take channels_mutex must not be called with it held.
class DNP3Manager::Impl {
 public:
  // The work guard keeps io.run() from returning while nothing is queued, as is the case before
  // the first channel is added.
  explicit Impl(std::shared_ptr<ILogHandler> handler)
      : runtime(std::make_shared<Runtime>(std::move(handler))),
        work(asio::make_work_guard(runtime->io)),
        worker([this] { runtime->io.run(); }) {}

  ~Impl() { stop(); }

  void stop() {
    std::lock_guard lock(stop_mutex);
    // After a join or detach the thread is no longer joinable, so a repeated call, such as the
    // destructor's after Shutdown(), ends here.
    if (!worker.joinable()) return;
    // Channels shut down on the worker thread, where their listeners expect to be called.
    if (std::this_thread::get_id() != worker.get_id()) {
      std::promise<void> done;
      // Capturing the local promise by reference works because this call waits for it below.
      asio::post(runtime->io, [&] {
        shutdown_channels();
        done.set_value();
      });
      // Must come before io.stop(), which would leave the posted shutdown unrun.
      done.get_future().wait();
    } else {
      // Called from a callback on the worker itself: waiting for a posted task would block the
      // only thread that can run it.
      shutdown_channels();
    }
    runtime->stopped.store(true, std::memory_order_release);
    work.reset();
    // Dropping the guard alone would let run() go on until the remaining work finished; stop()
    // makes it return without that.
    runtime->io.stop();
    // A thread cannot join itself, so the worker is detached and the drain below is skipped.
    if (std::this_thread::get_id() == worker.get_id()) {
      worker.detach();
      return;
    }
    worker.join();
    // Completions still queued (aborted reads, cancelled timers) only release what they hold; none
    // reaches the user because every channel and stack is shut down.
    runtime->io.restart();
    // poll() would return at once on a stopped context, hence the restart. With the worker joined,
    // this thread is the only one running handlers.
    runtime->io.poll();
  }

  void shutdown_channels() {
    std::vector<std::weak_ptr<LinkChannel>> all;
    {
      std::lock_guard lock(channels_mutex);
      // The list is taken out under the lock and walked without it: shutting a channel down calls
      // user listeners, and one that adds a channel from there would deadlock on channels_mutex.
      all.swap(channels);
    }
    std::vector<std::weak_ptr<DialInListener>> all_listeners;
    {
      std::lock_guard lock(channels_mutex);
      all_listeners.swap(listeners);
    }
    // Dial-in channels are not put in channels; they are reached through their listener.
    for (auto& weak : all_listeners)
      if (auto listener = weak.lock()) listener->shutdown_with_channels();
    for (auto& weak : all)
      if (auto channel = weak.lock()) channel->shutdown();
  }

  // Kept for the shutdown; the user gets the handle.
  std::shared_ptr<IChannel> adopt(std::shared_ptr<LinkChannel> channel) {
    // Registered first, as the next line moves the pointer away.
    keep(channel);
    return std::make_shared<ChannelHandle>(std::move(channel));
  }

  std::shared_ptr<Runtime> runtime;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::mutex channels_mutex;
  // Weak, so that the manager does not keep a channel alive after its handle and its other owners
  // have let go.
  std::vector<std::weak_ptr<LinkChannel>> channels;
  std::vector<std::weak_ptr<DialInListener>> listeners;
  size_t prune_at = FIRST_PRUNE;
  // Shared channels by "tcp host:port", "tls host:port" or "serial device": one entry per link the
  // callers named, with the settings every later caller must name too.
  struct Shared {
    // Weak as well: the link lasts as long as some user holds the handle, not as long as the
    // entry.
    std::weak_ptr<ChannelHandle> handle;
    ChannelRetry retry;
    // Left at its defaults for TCP and TLS links, as tls is for links without TLS, so one
    // comparison in join() serves all three kinds.
    SerialSettings serial;
    TLSConfig tls;
  };
  std::map<std::string, Shared> shared;

  void keep(const std::shared_ptr<LinkChannel>& channel) {
    std::lock_guard lock(channels_mutex);
    // Pruned when the list has doubled since the last pruning, not on every add: restoring
    // thousands of channels stays linear.
    if (channels.size() >= prune_at) {
      std::erase_if(channels, [](const auto& weak) { return weak.expired(); });
      std::erase_if(shared, [](const auto& entry) { return entry.second.handle.expired(); });
      // If 100 channels survive, the next pruning comes at 200; if 10 survive, at 64, since the
      // threshold never falls below FIRST_PRUNE.
      prune_at = std::max<size_t>(FIRST_PRUNE, 2 * channels.size());
    }
    channels.push_back(channel);
  }

  // The shared channel of `key` if one lives, after checking its settings; null otherwise.
  std::shared_ptr<IChannel> join(const std::string& key, const ChannelRetry& retry, const SerialSettings& serial,
                                 const TLSConfig& tls, const std::shared_ptr<IChannelListener>& listener) {
    std::lock_guard lock(channels_mutex);
    const auto it = shared.find(key);
    if (it == shared.end()) return nullptr;
    // Holding the handle from here on keeps another user's release from shutting the channel down
    // while this caller joins it.
    auto handle = it->second.handle.lock();
    if (!handle) return nullptr;
    const ChannelRetry& r = it->second.retry;
    // A link has one reconnect policy, so a caller with different delays is refused rather than
    // silently given the first caller's.
    if (r.minOpenRetry != retry.minOpenRetry || r.maxOpenRetry != retry.maxOpenRetry ||
        r.reconnectDelay != retry.reconnectDelay)
      throw std::invalid_argument("reconnect settings differ from those of the shared link " + key);
    if (!(it->second.serial == serial))
      throw std::invalid_argument("line settings differ from those of the serial port " + key);
    if (!(it->second.tls == tls))
      throw std::invalid_argument("TLS settings differ from those of the shared link " + key);
    // A null listener may be passed; add_listener() ignores it.
    runtime->post([channel = handle->channel(), listener] { channel->add_listener(listener); });
    return handle;
  }

  std::shared_ptr<IChannel> share(const std::string& key, std::shared_ptr<LinkChannel> channel,
                                  const ChannelRetry& retry, const SerialSettings& serial, const TLSConfig& tls = {}) {
    // Outside the lock below, because keep() takes channels_mutex itself.
    keep(channel);
    auto handle = std::make_shared<ChannelHandle>(std::move(channel));
    std::lock_guard lock(channels_mutex);
    // The key may still be there with an expired handle, which a plain insert would leave in
    // place.
    shared.insert_or_assign(key, Shared{handle, retry, serial, tls});
    return handle;
  }
  std::mutex stop_mutex;
  // Declared last so that it is initialised last: the thread starts running in the constructor and
  // uses the runtime at once.
  std::thread worker;
};

// The leading integer is ignored: there is one worker thread whatever its value.
DNP3Manager::DNP3Manager(uint32_t, std::shared_ptr<ILogHandler> handler)
    : impl(std::make_unique<Impl>(std::move(handler))) {}

// Defined here because destroying impl needs the complete Impl, whose destructor stops the worker.
DNP3Manager::~DNP3Manager() = default;

std::shared_ptr<IChannel> DNP3Manager::AddTCPClient(const LogName& id, uint32_t levels, const ChannelRetry& retry,
                                                    const std::string& host, const std::string& local, uint16_t port,
                                                    std::shared_ptr<IChannelListener> listener) {
  // Parsed before the channel is built, so a bad address throws with nothing registered.
  const auto local_address = parse_local(local);
  return impl->adopt(std::make_shared<TcpClientChannel>(impl->runtime, id, levels, retry, host, local_address, port,
                                                        std::move(listener)));
}

std::shared_ptr<IChannel> DNP3Manager::AddTLSClient(const LogName& id, uint32_t levels, const ChannelRetry& retry,
                                                    const std::string& host, const std::string& local, uint16_t port,
                                                    const TLSConfig& tls, std::shared_ptr<IChannelListener> listener) {
  const auto local_address = parse_local(local);
  // The settings go along with the context, which may be null when the files are to be tried again
  // later.
  return impl->adopt(std::make_shared<TlsClientChannel>(impl->runtime, id, levels, retry, host, local_address, port,
                                                        client_context(tls), tls, std::move(listener)));
}

std::shared_ptr<IChannel> DNP3Manager::AddSharedTLSClient(const std::string& id, uint32_t levels,
                                                          const ChannelRetry& retry, const std::string& host,
                                                          const std::string& local, uint16_t port, const TLSConfig& tls,
                                                          std::shared_ptr<IChannelListener> listener) {
  // The prefix keeps a TLS link and a plain one to the same host and port apart. Hosts are
  // compared as text, so a name and its numeric address make two links.
  const std::string key = "tls " + host + ":" + std::to_string(port);
  // When a link is joined, id, levels and local go unused: they belong to the call that creates
  // the channel.
  if (auto joined = impl->join(key, retry, {}, tls, listener)) return joined;
  const auto local_address = parse_local(local);
  return impl->share(key,
                     std::make_shared<TlsClientChannel>(impl->runtime, id, levels, retry, host, local_address, port,
                                                        client_context(tls), tls, std::move(listener)),
                     retry, {}, tls);
}

std::shared_ptr<IChannel> DNP3Manager::AddSharedTCPClient(const std::string& id, uint32_t levels,
                                                          const ChannelRetry& retry, const std::string& host,
                                                          const std::string& local, uint16_t port,
                                                          std::shared_ptr<IChannelListener> listener) {
  const std::string key = "tcp " + host + ":" + std::to_string(port);
  // Default serial and TLS settings match those stored by share() below, leaving only the
  // reconnect settings to compare.
  if (auto joined = impl->join(key, retry, {}, {}, listener)) return joined;
  asio::error_code ec;
  const auto local_address = asio::ip::make_address_v4(local, ec);
  if (ec) throw std::invalid_argument("local address is not an IPv4 address: " + local);
  return impl->share(key,
                     std::make_shared<TcpClientChannel>(impl->runtime, id, levels, retry, host, local_address, port,
                                                        std::move(listener)),
                     retry, {});
}

std::shared_ptr<IChannel> DNP3Manager::AddSerial(const std::string& id, uint32_t levels, const ChannelRetry& retry,
                                                 const SerialSettings& settings,
                                                 std::shared_ptr<IChannelListener> listener) {
  if (settings.deviceName.empty()) throw std::invalid_argument("no serial device named");
  const std::string key = "serial " + settings.deviceName;
  // The device name alone is the key; differing line settings therefore throw instead of opening
  // the port a second time.
  if (auto joined = impl->join(key, retry, settings, {}, listener)) return joined;
  return impl->share(key,
                     std::make_shared<SerialChannel>(impl->runtime, id, levels, retry, settings, std::move(listener)),
                     retry, settings);
}

std::shared_ptr<IListener> DNP3Manager::AddListener(const LogName& id, uint32_t levels, const ListenerConfig& config,
                                                    std::shared_ptr<IListenerHandler> handler) {
  auto listener = std::make_shared<DialInListener>(impl->runtime, id, levels, config, std::move(handler));
  {
    std::lock_guard lock(impl->channels_mutex);
    // Pruned on every add, with no threshold as for channels.
    std::erase_if(impl->listeners, [](const auto& weak) { return weak.expired(); });
    // Registered before the handle is made, since the handle's constructor posts the start; a stop
    // from then on finds the listener.
    impl->listeners.push_back(listener);
  }
  return std::make_shared<ListenerHandle>(std::move(listener), impl->runtime);
}

// Handles the user still holds stay valid objects, but their channels are shut down.
void DNP3Manager::Shutdown() { impl->stop(); }

}  // namespace dnp3
