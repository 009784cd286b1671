// SPDX-License-Identifier: Apache-2.0
#pragma once
// The counters and times behind IMaster::GetStatistics(): written by the session on the worker
// thread, read from any thread. Each field is its own atomic; a snapshot may mix fields of two
// adjacent moments, which is fine for a health view and keeps readers from ever blocking the worker.
#include <atomic>
#include <cstdint>

#include "dnp3stack/master.h"
#include "master/task_scheduler.h"

namespace dnp3 {

class MasterStats {
 public:
  void on_connect() {
    connects_.fetch_add(1, std::memory_order_relaxed);
    online_.store(false, std::memory_order_relaxed);
  }
  void on_disconnect() {
    disconnects_.fetch_add(1, std::memory_order_relaxed);
    online_.store(false, std::memory_order_relaxed);
  }
  // A fragment whose header parsed and that was accepted (solicited or unsolicited).
  void on_valid_fragment(Millis now, const IINField& iin) {
    last_fragment_.store(now, std::memory_order_relaxed);
    last_iin_.store((static_cast<int32_t>(iin.LSB) << 8) | iin.MSB, std::memory_order_relaxed);
    online_.store(true, std::memory_order_relaxed);
    responding_.store(true, std::memory_order_relaxed);
  }
  void on_integrity(Millis now) { last_integrity_.store(now, std::memory_order_relaxed); }
  // The outstation stopped answering on a link that stays open (shared with others): not online
  // until its next valid fragment.
  void on_silent() { online_.store(false, std::memory_order_relaxed); }
  void on_timeout() {
    timeouts_.fetch_add(1, std::memory_order_relaxed);
    responding_.store(false, std::memory_order_relaxed);
  }
  void on_bad_response() { bad_responses_.fetch_add(1, std::memory_order_relaxed); }
  void on_unsolicited() { unsolicited_.fetch_add(1, std::memory_order_relaxed); }
  void on_confirm_held(Millis held_for) {
    held_confirms_.fetch_add(1, std::memory_order_relaxed);
    held_ms_.fetch_add(static_cast<uint64_t>(held_for), std::memory_order_relaxed);
  }
  void on_time_sync(const TimeSyncResult& r) {
    time_sync_result_.store(static_cast<int32_t>(r.summary), std::memory_order_relaxed);
    time_sync_method_.store(static_cast<uint8_t>(r.method), std::memory_order_relaxed);
    time_sync_delay_.store(r.delayMs.value_or(NONE), std::memory_order_relaxed);
  }

  // Millis are milliseconds of the steady clock since its epoch (what the channel feeds the session).
  MasterStatistics snapshot() const {
    MasterStatistics s;
    s.numConnects = connects_.load(std::memory_order_relaxed);
    s.numDisconnects = disconnects_.load(std::memory_order_relaxed);
    s.online = online_.load(std::memory_order_relaxed);
    s.responding = responding_.load(std::memory_order_relaxed);
    s.lastFragment = to_time(last_fragment_.load(std::memory_order_relaxed));
    s.lastIntegrity = to_time(last_integrity_.load(std::memory_order_relaxed));
    if (const int32_t iin = last_iin_.load(std::memory_order_relaxed); iin >= 0)
      s.lastIIN = IINField{static_cast<uint8_t>(iin >> 8), static_cast<uint8_t>(iin & 0xFF)};
    s.numResponseTimeouts = timeouts_.load(std::memory_order_relaxed);
    s.numBadResponses = bad_responses_.load(std::memory_order_relaxed);
    s.numUnsolicited = unsolicited_.load(std::memory_order_relaxed);
    s.numHeldConfirms = held_confirms_.load(std::memory_order_relaxed);
    s.heldConfirmMs = held_ms_.load(std::memory_order_relaxed);
    if (const int32_t r = time_sync_result_.load(std::memory_order_relaxed); r >= 0)
      s.lastTimeSyncResult = static_cast<TaskCompletion>(r);
    s.lastTimeSyncMethod = static_cast<TimeSyncMode>(time_sync_method_.load(std::memory_order_relaxed));
    if (const Millis d = time_sync_delay_.load(std::memory_order_relaxed); d != NONE) s.lastTimeSyncDelayMs = d;
    return s;
  }

 private:
  static constexpr Millis NONE = INT64_MIN;
  static std::optional<MasterStatistics::Time> to_time(Millis ms) {
    if (ms == NONE) return std::nullopt;
    return MasterStatistics::Time(std::chrono::milliseconds(ms));
  }

  std::atomic<uint64_t> connects_{0};
  std::atomic<uint64_t> disconnects_{0};
  std::atomic<bool> online_{false};
  std::atomic<bool> responding_{true};
  std::atomic<Millis> last_fragment_{NONE};
  std::atomic<Millis> last_integrity_{NONE};
  std::atomic<int32_t> last_iin_{-1};  // IIN1 << 8 | IIN2
  std::atomic<uint64_t> timeouts_{0};
  std::atomic<uint64_t> bad_responses_{0};
  std::atomic<uint64_t> unsolicited_{0};
  std::atomic<uint64_t> held_confirms_{0};
  std::atomic<uint64_t> held_ms_{0};
  std::atomic<int32_t> time_sync_result_{-1};  // a TaskCompletion, -1 before the first
  std::atomic<uint8_t> time_sync_method_{0};
  std::atomic<Millis> time_sync_delay_{NONE};
};

}  // namespace dnp3
