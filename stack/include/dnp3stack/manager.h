// SPDX-License-Identifier: Apache-2.0
#pragma once
// The root object of the stack: an event loop on its own worker thread that runs every channel.
#include <cstdint>
#include <memory>
#include <string>

#include "dnp3stack/config.h"
#include "dnp3stack/dialin.h"
#include "dnp3stack/log.h"
#include "dnp3stack/master.h"
#include "dnp3stack/tls.h"

namespace dnp3 {

class DNP3Manager {
 public:
  // `concurrencyHint` worker threads (0 counts as 1); the stack's log lines go to `handler`.
  explicit DNP3Manager(uint32_t concurrencyHint, std::shared_ptr<ILogHandler> handler = nullptr);
  // Shuts every channel down and joins the worker thread; no callback runs afterwards.
  ~DNP3Manager();

  DNP3Manager(const DNP3Manager&) = delete;
  DNP3Manager& operator=(const DNP3Manager&) = delete;

  // A TCP client channel that connects in the background once a master on it is enabled and
  // reconnects by `retry` for as long as it exists. Throws std::invalid_argument for a `local`
  // that is not an IPv4 address. When the last handle is released the channel shuts down. The
  // socket has TCP keep-alive (probes after 30 s idle, every 10 s, 3 of them) and a 60 s
  // TCP_USER_TIMEOUT, so a peer gone without a word ends the connection within about a minute.
  std::shared_ptr<IChannel> AddTCPClient(const LogName& id, uint32_t levels, const ChannelRetry& retry,
                                         const std::string& host, const std::string& local, uint16_t port,
                                         std::shared_ptr<IChannelListener> listener);

  // A TCP client channel that several callers share (a terminal server in front of outstations on
  // one line): a call with the host and port of one still alive returns that channel, and
  // `listener` hears of its state too. One request is outstanding on it at a time; it lives while
  // any caller holds it. Throws std::invalid_argument when `retry` differs from the channel's.
  std::shared_ptr<IChannel> AddSharedTCPClient(const std::string& id, uint32_t levels, const ChannelRetry& retry,
                                               const std::string& host, const std::string& local, uint16_t port,
                                               std::shared_ptr<IChannelListener> listener);

  // A serial port channel, shared the same way by every caller naming the same device. Throws
  // std::invalid_argument when `retry` or the line settings differ from those of the channel
  // already open on the device.
  std::shared_ptr<IChannel> AddSerial(const std::string& id, uint32_t levels, const ChannelRetry& retry,
                                      const SerialSettings& settings, std::shared_ptr<IChannelListener> listener);

  // A TCP client channel as above that runs TLS over each connection (see TLSConfig): it opens
  // once the handshake has verified the outstation; a failed handshake waits like a refused
  // connect. Throws std::invalid_argument, naming the file, when a certificate, key, CA or CRL file
  // cannot be read, the key does not match the certificate or is open to group or others.
  std::shared_ptr<IChannel> AddTLSClient(const LogName& id, uint32_t levels, const ChannelRetry& retry,
                                         const std::string& host, const std::string& local, uint16_t port,
                                         const TLSConfig& tls, std::shared_ptr<IChannelListener> listener);

  // A TLS client channel shared as AddSharedTCPClient's is (one TLS session to a terminal server in
  // front of several outstations). Throws std::invalid_argument as AddTLSClient does, and when
  // `retry` or `tls` differ from those of the channel already open to the host and port.
  std::shared_ptr<IChannel> AddSharedTLSClient(const std::string& id, uint32_t levels, const ChannelRetry& retry,
                                               const std::string& host, const std::string& local, uint16_t port,
                                               const TLSConfig& tls, std::shared_ptr<IChannelListener> listener);

  // A listener for outstations that dial in (see dialin.h), bound and listening before this returns.
  // Throws std::invalid_argument when the address is not an IP address or cannot be bound. The
  // dial-in channels added to it live on their own handles; releasing the listener's handle stops
  // accepting.
  std::shared_ptr<IListener> AddListener(const LogName& id, uint32_t levels, const ListenerConfig& config,
                                         std::shared_ptr<IListenerHandler> handler);

  void Shutdown();

  class Impl;

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace dnp3
