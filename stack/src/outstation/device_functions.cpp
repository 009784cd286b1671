// SPDX-License-Identifier: Apache-2.0
// The outstation's device functions: its clock (delay measurement, recorded time, time writes),
// counter freeze, and restart.
#include <algorithm>

#include "app/object_writer.h"
#include "outstation/outstation.h"

namespace dnp3::outstation {
namespace {

constexpr uint8_t RESPONSE = static_cast<uint8_t>(app::FunctionCode::RESPONSE);
constexpr uint8_t ANSWERED = app::FIR | app::FIN;
constexpr uint8_t IIN2_OBJECT_UNKNOWN = app::iin2::OBJECT_UNKNOWN;
constexpr uint8_t IIN2_PARAM_ERROR = app::iin2::PARAM_ERROR;

constexpr uint8_t ABSOLUTE_TIME = 1;  // g50v1
constexpr uint8_t DELAY_GROUP = 52;
constexpr uint8_t COARSE_DELAY = 1;  // g52v1, seconds
constexpr uint8_t FINE_DELAY = 2;    // g52v2, milliseconds
constexpr uint8_t COUNTER_GROUP = 20;
constexpr int64_t MAX_DELAY_FIELD = 0xFFFF;
constexpr std::chrono::milliseconds RESTART_MARGIN{50};

uint64_t time48(std::span<const uint8_t> b) {
  uint64_t t = 0;
  for (size_t i = 0; i < 6 && i < b.size(); ++i) t |= uint64_t{b[i]} << (8 * i);
  return t;
}

// One g52 object: milliseconds while they fit, else whole seconds.
Bytes time_delay(std::chrono::milliseconds delay) {
  const int64_t ms = std::max<int64_t>(0, delay.count());
  Bytes out;
  app::ObjectWriter w(out);
  if (ms <= MAX_DELAY_FIELD) {
    w.count8(DELAY_GROUP, FINE_DELAY, 1).u16(static_cast<uint16_t>(ms));
  } else {
    w.count8(DELAY_GROUP, COARSE_DELAY, 1).u16(static_cast<uint16_t>(std::min<int64_t>(MAX_DELAY_FIELD, ms / 1000)));
  }
  return out;
}

}  // namespace

void Outstation::respond_delay_measure(const Request& request, Clock::time_point now) {
  if (!request.headers.empty()) {
    respond_null(request.seq(), IIN2_PARAM_ERROR);
    return;
  }
  // The time from the request's arrival to this answer: what the master takes off the round trip.
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - now);
  emit(static_cast<uint8_t>(ANSWERED | request.seq()), RESPONSE, 0,
       time_delay(std::clamp(spent, std::chrono::milliseconds(0), std::chrono::milliseconds(MAX_DELAY_FIELD))));
}

void Outstation::record_current_time(const Request& request) {
  if (!request.headers.empty()) {
    respond_null(request.seq(), IIN2_PARAM_ERROR);
    return;
  }
  recorded_at_ = wall_now();
  respond_null(request.seq());
}

bool Outstation::set_clock(const RequestHeader& header) {
  const uint64_t written = time48(header.objects);
  // g50v1 is the time now; g50v3 the time when RECORD_CURRENT_TIME arrived.
  const bool absolute = header.variation == ABSOLUTE_TIME;
  if (!absolute && recorded_at_ == 0) return false;
  const uint64_t then = absolute ? wall_now() : recorded_at_;
  clock_offset_ms_ = static_cast<int64_t>(written - then);
  recorded_at_ = 0;
  need_time_ = false;
  log("time", "ms=" + std::to_string(written) + " offset_ms=" + std::to_string(clock_offset_ms_));
  return true;
}

void Outstation::respond_freeze(const Request& request, bool clear, bool answer) {
  uint8_t iin2 = 0;
  size_t frozen = 0;
  auto& counters = db_.of(PointKind::COUNTER);
  const uint64_t now = device_now();
  for (const auto& h : request.headers) {
    const bool all = h.qualifier == app::qualifier::ALL_OBJECTS;
    if (h.group != COUNTER_GROUP || h.variation != 0 || !(all || h.qualifier <= app::qualifier::UINT32_START_STOP)) {
      iin2 |= IIN2_OBJECT_UNKNOWN;
      continue;
    }
    const uint32_t start = all ? 0 : h.start;
    const uint32_t stop =
        all ? static_cast<uint32_t>(counters.size()) : std::min<uint32_t>(h.stop + 1, counters.size());
    for (uint32_t i = start; i < stop; ++i) {
      Point& counter = counters[i];
      if (Point* copy = db_.find(PointKind::FROZEN_COUNTER, i)) {
        copy->value = counter.value;
        copy->flags = counter.flags;
        copy->time = now;
        add_event(PointKind::FROZEN_COUNTER, static_cast<uint16_t>(i), *copy, now);
        ++frozen;
      }
      if (clear) counter.value = 0;
    }
  }
  if (request.headers.empty()) iin2 |= IIN2_PARAM_ERROR;
  log("freeze", "counters=" + std::to_string(frozen) + " clear=" + std::to_string(clear ? 1 : 0));
  if (answer) respond_null(request.seq(), iin2);
}

void Outstation::respond_restart(const Request& request, Clock::time_point now) {
  if (!request.headers.empty()) {
    respond_null(request.seq(), IIN2_PARAM_ERROR);
    return;
  }
  emit(static_cast<uint8_t>(ANSWERED | request.seq()), RESPONSE, 0, time_delay(config_.restart_delay));
  log("restart", "delay_ms=" + std::to_string(config_.restart_delay.count()));
  // Back a little before the delay reported, which is the longest it takes: a master that waits
  // exactly the delay from the answer must not find it still restarting.
  const auto margin = std::min(config_.restart_delay / 4, RESTART_MARGIN);
  restarting_until_ = now + config_.restart_delay - margin;
}

void Outstation::finish_restart(Clock::time_point now) {
  restarting_until_.reset();
  db_ = initial_db_;
  events_.clear();
  solicited_ = {};
  unsol_waiting_ = false;
  selected_.valid = false;
  need_time_ = config_.need_time;
  restart();
  log("restart", "done");
  maybe_unsolicited(now);
}

}  // namespace dnp3::outstation
