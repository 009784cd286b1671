// SPDX-License-Identifier: Apache-2.0
#include "dnp3/dialin_listeners.h"

#include <arpa/inet.h>

#include <charconv>
#include <stdexcept>

#include "console/console.h"

// Opens the listeners, finds them again by a canonical "ADDR:PORT" key and tallies what became of
// the connections. The constructor parses each address, has the manager bind it, and files the
// listener under the port it really got. find() runs its argument through the same parsing and key
// building, so different spellings of one address meet. Handlers write counts and rejections into
// a block they co-own with this object, which counts() and recent_rejections() read.
std::optional<std::pair<std::string, uint16_t>> parse_listen_address(const std::string& text) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:20000"
  // splits into "[::1]" and "20000".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = text.substr(0, colon);
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  const std::string port_text = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops quietly at the first non-digit, so the end is compared too: "20000x" is
  // refused, as is 65536, while 65535 passes.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535 || port_text.empty())
    return std::nullopt;
  char canonical[INET6_ADDRSTRLEN] = {};
  unsigned char bytes[16];
  // Without brackets only IPv4 is tried, so "::1:20000" is refused instead of being read as host
  // "::1".
  const int family = bracketed ? AF_INET6 : AF_INET;
  // Converting to bytes and back gives one spelling: "[0:0:0:0:0:0:0:1]" and "[::1]" both become
  // "::1".
  if (inet_pton(family, host.c_str(), bytes) != 1 || !inet_ntop(family, bytes, canonical, sizeof canonical))
    return std::nullopt;
  return std::make_pair(std::string(canonical), static_cast<uint16_t>(port));
}

std::string listen_key(const std::string& address, uint16_t port) {
  const bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

class DialInListeners::Handler final : public dnp3::IListenerHandler {
 public:
  explicit Handler(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void name(const std::string& listen) {
    // The name is set after the listener exists, when reports may already be arriving on the
    // worker thread.
    std::lock_guard guard(shared_->lock);
    listen_ = listen;
  }
  void OnDialIn(const dnp3::DialInReport& report) override {
    switch (report.outcome) {
      // Returns at once: a matched connection is counted but never enters the rejection list.
      case dnp3::DialInOutcome::MATCHED: ++shared_->accepted; return;
      case dnp3::DialInOutcome::REFUSED: ++shared_->refused; break;
      case dnp3::DialInOutcome::UNMATCHED: ++shared_->unmatched; break;
    }
    const auto now = std::chrono::system_clock::now();
    std::lock_guard guard(shared_->lock);
    auto& list = shared_->rejections;
    // Entries are appended in time order, so the oldest is at the front. With 200 held, one is
    // dropped to make room for the new one, and those over an hour old go as well.
    while (!list.empty() && (list.size() >= MAX_REJECTIONS || now - list.front().when > KEEP_REJECTIONS))
      list.pop_front();
    list.push_back({now, listen_, report});
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::string listen_;  // guarded by shared_->lock
};

DialInListeners::DialInListeners(dnp3::DNP3Manager& manager, const std::vector<std::string>& addresses,
                                 std::chrono::seconds listen_timeout) {
  for (const auto& text : addresses) {
    const auto parsed = parse_listen_address(text);
    if (!parsed) throw ListenError("-listen " + text + ": not an ADDR:PORT");
    // A repeated address opens one listener, but port 0 is exempt: each such entry asks the system
    // for a port of its own.
    if (parsed->second != 0 && listeners_.contains(listen_key(parsed->first, parsed->second))) continue;
    dnp3::ListenerConfig config;
    config.address = parsed->first;
    config.port = parsed->second;
    config.listenTimeout = dnp3::TimeDuration::Seconds(listen_timeout.count());
    // The handler learns its listener's name once the port is bound (port 0: the system's choice).
    auto handler = std::make_shared<Handler>(shared_);
    const uint32_t filters = console::detailed() ? dnp3::levels::NORMAL : dnp3::flags::ERR | dnp3::flags::WARN;
    std::shared_ptr<dnp3::IListener> listener;
    try {
      listener = manager.AddListener("listener", filters, config, handler);
    } catch (const std::invalid_argument& e) {
      throw ListenError(std::string("-listen ") + text + ": " + e.what());
    }
    const std::string key = listen_key(parsed->first, listener->Port());
    handler->name(key);
    listeners_.emplace(key, std::move(listener));
    handlers_.push_back(std::move(handler));
    console::line("Listening for outstations that dial in on " + key, console::Severity::INFO);
  }
}

DialInListeners::~DialInListeners() = default;

std::shared_ptr<dnp3::IListener> DialInListeners::find(const std::string& listen) const {
  const auto parsed = parse_listen_address(listen);
  if (!parsed) return nullptr;
  const auto it = listeners_.find(listen_key(parsed->first, parsed->second));
  return it == listeners_.end() ? nullptr : it->second;
}

DialInCounts DialInListeners::counts() const {
  // Three separate loads, so a connection reported in between may show in one count and not in
  // another.
  return {shared_->accepted.load(), shared_->refused.load(), shared_->unmatched.load()};
}

std::vector<DialInRejection> DialInListeners::recent_rejections() const {
  // Filtered again here because old entries are removed only when a new rejection arrives, and may
  // outstay the hour until then.
  const auto since = std::chrono::system_clock::now() - KEEP_REJECTIONS;
  std::lock_guard guard(shared_->lock);
  std::vector<DialInRejection> out;
  for (const auto& r : shared_->rejections)
    if (r.when >= since) out.push_back(r);
  return out;
}
