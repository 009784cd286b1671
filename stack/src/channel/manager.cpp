// Placeholder runtime: a worker thread running the event loop. Channels come with the runtime.
#include "dnp3/manager.h"

#include <asio.hpp>
#include <stdexcept>
#include <thread>

namespace dnp3 {

class DNP3Manager::Impl {
 public:
  explicit Impl(std::shared_ptr<ILogHandler> handler)
      : handler(std::move(handler)), work(asio::make_work_guard(io)), worker([this] { io.run(); }) {}
  ~Impl() { stop(); }
  void stop() {
    work.reset();
    io.stop();
    if (worker.joinable()) worker.join();
  }

  std::shared_ptr<ILogHandler> handler;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::thread worker;
};

DNP3Manager::DNP3Manager(uint32_t, std::shared_ptr<ILogHandler> handler)
    : impl(std::make_unique<Impl>(std::move(handler))) {}

DNP3Manager::~DNP3Manager() = default;

std::shared_ptr<IChannel> DNP3Manager::AddTCPClient(const std::string&, uint32_t, const ChannelRetry&,
                                                    const std::string&, const std::string&, uint16_t,
                                                    std::shared_ptr<IChannelListener>) {
  throw std::runtime_error("TCP client channels are not available yet");
}

void DNP3Manager::Shutdown() { impl->stop(); }

}  // namespace dnp3
