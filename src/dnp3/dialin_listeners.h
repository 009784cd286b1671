// SPDX-License-Identifier: Apache-2.0
#pragma once
// The listeners -listen opens for outstations that dial in, by their "ADDR:PORT", and what became
// of the connections they accepted: counts of matched, refused and unmatched ones, and the
// unmatched (and refused) of the last hour for the status page. The counts and the list are
// written on the DNP3 worker thread and read from any: atomics and one private lock, held only
// to copy.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dnp3stack/dialin.h"
#include "dnp3stack/manager.h"

// "ADDR:PORT" (IPv4, or [IPv6]:PORT) in one spelling: the address as its parser writes it back.
std::optional<std::pair<std::string, uint16_t>> parse_listen_address(const std::string& text);
std::string listen_key(const std::string& address, uint16_t port);

// A -listen that is malformed or cannot be bound.
struct ListenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DialInCounts {
  uint64_t accepted = 0;
  uint64_t refused = 0;
  uint64_t unmatched = 0;
};

// A connection not handed to an outstation, as the status page lists it.
struct DialInRejection {
  std::chrono::system_clock::time_point when;
  std::string listen;  // the listener's "ADDR:PORT"
  dnp3::DialInReport report;
};

class DialInListeners {
 public:
  // How long, and how many, rejections the status page keeps.
  static constexpr std::chrono::hours KEEP_REJECTIONS{1};
  static constexpr size_t MAX_REJECTIONS = 200;

  // Opens a listener for each "ADDR:PORT" of `addresses`; throws ListenError naming the one that
  // is malformed or cannot be bound.
  DialInListeners(dnp3::DNP3Manager& manager, const std::vector<std::string>& addresses,
                  std::chrono::seconds listen_timeout);
  ~DialInListeners();

  bool empty() const { return listeners_.empty(); }
  // The listener of `listen` ("ADDR:PORT" in any spelling parse_listen_address takes), or null.
  std::shared_ptr<dnp3::IListener> find(const std::string& listen) const;
  DialInCounts counts() const;
  // The rejections of the last hour, oldest first.
  std::vector<DialInRejection> recent_rejections() const;

 private:
  class Handler;
  std::map<std::string, std::shared_ptr<dnp3::IListener>> listeners_;
  std::vector<std::shared_ptr<Handler>> handlers_;
  struct Shared {
    std::atomic<uint64_t> accepted{0}, refused{0}, unmatched{0};
    mutable std::mutex lock;
    std::deque<DialInRejection> rejections;  // guarded by lock
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
