#include "dnp3stack/manager.h"

#include <algorithm>
#include <asio.hpp>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "channel/handles.h"
#include "channel/runtime.h"
#include "channel/tcp_client_channel.h"
#include "channel/tls_client_channel.h"
#include "channel/tls_context.h"

namespace dnp3 {

namespace {
constexpr size_t FIRST_PRUNE = 64;

asio::ip::address_v4 parse_local(const std::string& local) {
  asio::error_code ec;
  auto address = asio::ip::make_address_v4(local, ec);
  if (ec) throw std::invalid_argument("local address is not an IPv4 address: " + local);
  return address;
}
}  // namespace

class DNP3Manager::Impl {
 public:
  explicit Impl(std::shared_ptr<ILogHandler> handler)
      : runtime(std::make_shared<Runtime>(std::move(handler))),
        work(asio::make_work_guard(runtime->io)),
        worker([this] { runtime->io.run(); }) {}

  ~Impl() { stop(); }

  void stop() {
    std::lock_guard lock(stop_mutex);
    if (!worker.joinable()) return;
    // Channels shut down on the worker thread, where their listeners expect to be called.
    if (std::this_thread::get_id() != worker.get_id()) {
      std::promise<void> done;
      asio::post(runtime->io, [&] {
        shutdown_channels();
        done.set_value();
      });
      done.get_future().wait();
    } else {
      shutdown_channels();
    }
    runtime->stopped.store(true, std::memory_order_release);
    work.reset();
    runtime->io.stop();
    if (std::this_thread::get_id() == worker.get_id()) {
      worker.detach();
      return;
    }
    worker.join();
    // Completions still queued (aborted reads, cancelled timers) only release what they hold; none
    // reaches the user because every channel and stack is shut down.
    runtime->io.restart();
    runtime->io.poll();
  }

  void shutdown_channels() {
    std::vector<std::weak_ptr<LinkChannel>> all;
    {
      std::lock_guard lock(channels_mutex);
      all.swap(channels);
    }
    for (auto& weak : all)
      if (auto channel = weak.lock()) channel->shutdown();
  }

  // Kept for the shutdown; the user gets the handle.
  std::shared_ptr<IChannel> adopt(std::shared_ptr<LinkChannel> channel) {
    {
      std::lock_guard lock(channels_mutex);
      // Pruned when the list has doubled since the last pruning, not on every add: restoring
      // thousands of channels stays linear.
      if (channels.size() >= prune_at) {
        std::erase_if(channels, [](const auto& weak) { return weak.expired(); });
        prune_at = std::max<size_t>(FIRST_PRUNE, 2 * channels.size());
      }
      channels.push_back(channel);
    }
    return std::make_shared<ChannelHandle>(std::move(channel));
  }

  std::shared_ptr<Runtime> runtime;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::mutex channels_mutex;
  std::vector<std::weak_ptr<LinkChannel>> channels;
  size_t prune_at = FIRST_PRUNE;
  std::mutex stop_mutex;
  std::thread worker;
};

DNP3Manager::DNP3Manager(uint32_t, std::shared_ptr<ILogHandler> handler)
    : impl(std::make_unique<Impl>(std::move(handler))) {}

DNP3Manager::~DNP3Manager() = default;

std::shared_ptr<IChannel> DNP3Manager::AddTCPClient(const std::string& id, uint32_t levels, const ChannelRetry& retry,
                                                    const std::string& host, const std::string& local, uint16_t port,
                                                    std::shared_ptr<IChannelListener> listener) {
  const auto local_address = parse_local(local);
  return impl->adopt(std::make_shared<TcpClientChannel>(impl->runtime, id, levels, retry, host, local_address, port,
                                                        std::move(listener)));
}

std::shared_ptr<IChannel> DNP3Manager::AddTLSClient(const std::string& id, uint32_t levels, const ChannelRetry& retry,
                                                    const std::string& host, const std::string& local, uint16_t port,
                                                    const TLSConfig& tls, std::shared_ptr<IChannelListener> listener) {
  const auto local_address = parse_local(local);
  auto context = tls::make_client_context(tls);
  return impl->adopt(std::make_shared<TlsClientChannel>(impl->runtime, id, levels, retry, host, local_address, port,
                                                        std::move(context), tls.serverName.value_or(host),
                                                        tls.renegotiate, std::move(listener)));
}

void DNP3Manager::Shutdown() { impl->stop(); }

}  // namespace dnp3
