// SPDX-License-Identifier: Apache-2.0
#pragma once
// The application layer of one outstation, free of I/O: it takes the master's request fragments
// and the passing of time, and hands back the fragments to send (each with the delay the device
// takes before answering) and the next moment it needs to be woken.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dnp3stack/object_requests.h"
#include "outstation/database.h"
#include "outstation/encode.h"
#include "outstation/events.h"
#include "outstation/file_service.h"
#include "outstation/fragment_writer.h"
#include "outstation/request.h"

namespace dnp3::outstation {

struct OutstationConfig {
  size_t max_fragment = 2048;       // largest response fragment, header included
  bool unsolicited = true;          // may report by unsolicited responses at all
  uint8_t unsolicited_classes = 0;  // class bits (1 << c) enabled before the master enables any
  std::chrono::milliseconds confirm_timeout{5000};
  size_t event_capacity = 1000;
  bool need_time = false;  // report IIN1.4 until the master writes the time
  // COLD_RESTART / WARM_RESTART: the delay reported (g52v2), silent meanwhile, then restarted.
  std::chrono::milliseconds restart_delay{500};
  // Device attributes answered to reads of group 0, by set and variation.
  std::vector<DeviceAttribute> attributes;
  // Serves the file requests; without it they are refused (IIN2.0).
  std::shared_ptr<IFileService> files;
};

// Ways a faulty device misbehaves, to rehearse a master's defences against them.
struct Quirks {
  uint16_t stuck_iin = 0;                   // IIN bits (IIN1 high byte) set whatever happens
  bool ignore_unsolicited_control = false;  // ENABLE/DISABLE_UNSOLICITED: no effect, no answer
};

class Outstation {
 public:
  using Clock = std::chrono::steady_clock;
  struct Output {
    Bytes apdu;
    std::chrono::milliseconds delay{0};
  };
  // Receives one notable happening: a word ("request", "command", ...) and its details.
  using Log = std::function<void(std::string_view what, const std::string& details)>;
  using WallClock = std::function<uint64_t()>;  // DNP3 time now, in ms since the epoch

  Outstation(OutstationConfig config, Database database, Log log = {}, WallClock wall_clock = {});

  // The master connected: the unsolicited start-up (null response) begins if allowed.
  void open(Clock::time_point now);
  // The connection is gone: responses in flight are dropped, their events kept.
  void close();
  void receive(std::span<const uint8_t> apdu, Clock::time_point now);
  // Call at deadline(): confirm timeouts.
  void tick(Clock::time_point now);
  std::optional<Clock::time_point> deadline() const;
  std::vector<Output> take_output();

  // A local change of a point: new value, and flags if given; makes an event for points with an
  // event class. `time` 0 means now. False if the point does not exist. Changes are reported
  // unsolicited at the next service(), so that changes made together travel together.
  bool update(PointKind kind, uint16_t index, double value, std::optional<uint8_t> flags, uint64_t time);
  // Command answer of an output point.
  bool set_answer(PointKind kind, uint16_t index, uint8_t status, std::optional<uint32_t> delay_ms);
  // The device restarted: IIN1.7 again, and the unsolicited start-up (null response) again.
  void restart();
  void set_unsolicited(bool allowed);
  void set_quirks(const Quirks& quirks) { quirks_ = quirks; }

  // Starts what is due after changes from outside (an unsolicited report of new events).
  void service(Clock::time_point now) { maybe_unsolicited(now); }

  const Database& database() const { return db_; }
  // The device's clock minus the system clock, in ms: set by the master's time writes.
  int64_t clock_offset_ms() const { return clock_offset_ms_; }
  const EventBuffer& events() const { return events_; }
  uint16_t iin() const;  // IIN1 in the high byte, IIN2 in the low byte, without request errors
  uint8_t enabled_unsolicited_classes() const { return unsol_classes_; }

 private:
  struct Selection;
  void handle(const Request& request, Clock::time_point now);
  void on_confirm(const Request& request, Clock::time_point now);
  void respond_read(const Request& request, Clock::time_point now);
  void respond_write(const Request& request);
  // File requests (file_functions.cpp).
  void respond_file(const Request& request, std::span<const uint8_t> apdu);
  enum class CommandMode { SELECT, EXECUTE, EXECUTE_SILENTLY, NOT_SELECTED, SELECT_EXPIRED };
  // Returns whether every object was answered SUCCESS.
  bool respond_command(const Request& request, CommandMode mode);
  static uint8_t command_status(CommandMode mode, const Point& point, std::optional<uint8_t> crob_code);
  void respond_unsolicited_control(const Request& request, bool enable);
  // Device functions (device_functions.cpp).
  void respond_delay_measure(const Request& request, Clock::time_point now);
  void record_current_time(const Request& request);
  // A time write (g50v1 or g50v3); false when there is nothing to set it against.
  bool set_clock(const RequestHeader& header);
  void respond_freeze(const Request& request, bool clear, bool answer);
  void respond_restart(const Request& request, Clock::time_point now);
  // Class assignments and attributes (object_functions.cpp). A restart forgets the assignments.
  void respond_assign_class(const Request& request);
  void forget_class_assignments();
  // The attributes a group 0 read header names, in answer order; the IIN2 bits of a refusal.
  uint8_t select_attributes(const RequestHeader& header, std::vector<DeviceAttribute>& out) const;
  void write_attributes(FragmentWriter& writer, const std::vector<DeviceAttribute>& attributes) const;
  void finish_restart(Clock::time_point now);
  void respond_null(uint8_t seq, uint8_t iin2 = 0, std::chrono::milliseconds delay = {});
  void send_solicited_fragment(Clock::time_point now);
  void maybe_unsolicited(Clock::time_point now);
  void write_events(FragmentWriter& writer, const Selection& selection, Event::State state, bool one_fragment);
  void write_static(FragmentWriter& writer, PointKind kind, uint32_t start, uint32_t stop, uint8_t variation);
  void add_event(PointKind kind, uint16_t index, const Point& point, uint64_t time);
  void emit(uint8_t control, uint8_t function, uint8_t iin2, const Bytes& objects,
            std::chrono::milliseconds delay = {});
  void log(std::string_view what, const std::string& details) const;
  uint64_t wall_now() const;    // the system clock
  uint64_t device_now() const;  // the device's own clock: the system clock plus the offset

  OutstationConfig config_;
  Database db_;
  EventBuffer events_;
  Log log_;
  WallClock wall_clock_;
  std::vector<Output> output_;
  bool online_ = false;
  bool restart_iin_ = true;
  bool need_time_ = false;
  Quirks quirks_;
  int64_t clock_offset_ms_ = 0;
  uint64_t recorded_at_ = 0;  // system clock when RECORD_CURRENT_TIME arrived; 0 = never
  Database initial_db_;       // what a restart brings back
  std::optional<Clock::time_point> restarting_until_;

  // Solicited response waiting for a confirm, with the fragments still to send.
  struct Pending {
    std::vector<Bytes> fragments;
    size_t next = 0;  // the fragment sent last and waiting for its confirm
    uint8_t seq = 0;  // its sequence number
    uint8_t iin2 = 0;
    bool waiting = false;
    Clock::time_point deadline;
  } solicited_;

  // Unsolicited reporting.
  uint8_t unsol_classes_ = 0;
  bool unsol_allowed_ = true;
  bool unsol_null_done_ = false;
  bool unsol_waiting_ = false;
  uint8_t unsol_seq_ = 0;
  Clock::time_point unsol_deadline_;

  // The last SELECT that succeeded, which an OPERATE must repeat with the next sequence number
  // within the select timeout.
  struct Selected {
    bool valid = false;
    uint8_t seq = 0;
    Bytes objects;
    Clock::time_point at;
  } selected_;
};

}  // namespace dnp3::outstation
