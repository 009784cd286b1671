// SPDX-License-Identifier: Apache-2.0
#include "outstation/outstation.h"

#include "app/attribute_codec.h"
#include "app/object_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

#include "dnp3stack/enums.h"

namespace dnp3::outstation {
namespace {

// Application control bits and function codes.
using app::CON;
using app::FIN;
using app::FIR;
using app::SEQ_MASK;
using app::UNS;

// Runs the outstation's application layer: receive, tick, update, open and close drive it, and
// what it sends collects in output_ until take_output. Requests go through handle to a respond
// method, and each response is built by emit. Events are shared by two independent exchanges,
// solicited and unsolicited, each with its own sequence number and confirm deadline. Sending marks
// an event as belonging to one exchange, a confirm removes it, and a timeout, new connection or
// superseding request frees it again. Callers pass the time in and use deadline to know when tick
// is next due.
constexpr uint8_t CONFIRM = static_cast<uint8_t>(app::FunctionCode::CONFIRM);
constexpr uint8_t READ = static_cast<uint8_t>(app::FunctionCode::READ);
constexpr uint8_t WRITE = static_cast<uint8_t>(app::FunctionCode::WRITE);
constexpr uint8_t SELECT = static_cast<uint8_t>(app::FunctionCode::SELECT);
constexpr uint8_t OPERATE = static_cast<uint8_t>(app::FunctionCode::OPERATE);
constexpr uint8_t DIRECT_OPERATE = static_cast<uint8_t>(app::FunctionCode::DIRECT_OPERATE);
constexpr uint8_t DIRECT_OPERATE_NR = static_cast<uint8_t>(app::FunctionCode::DIRECT_OPERATE_NR);
constexpr uint8_t ENABLE_UNSOLICITED = static_cast<uint8_t>(app::FunctionCode::ENABLE_UNSOLICITED);
constexpr uint8_t DISABLE_UNSOLICITED = static_cast<uint8_t>(app::FunctionCode::DISABLE_UNSOLICITED);
constexpr uint8_t DELAY_MEASURE = static_cast<uint8_t>(app::FunctionCode::DELAY_MEASURE);
constexpr uint8_t RECORD_CURRENT_TIME = static_cast<uint8_t>(app::FunctionCode::RECORD_CURRENT_TIME);
constexpr uint8_t IMMED_FREEZE = static_cast<uint8_t>(app::FunctionCode::IMMED_FREEZE);
constexpr uint8_t IMMED_FREEZE_NR = static_cast<uint8_t>(app::FunctionCode::IMMED_FREEZE_NR);
constexpr uint8_t FREEZE_CLEAR = static_cast<uint8_t>(app::FunctionCode::FREEZE_CLEAR);
constexpr uint8_t FREEZE_CLEAR_NR = static_cast<uint8_t>(app::FunctionCode::FREEZE_CLEAR_NR);
constexpr uint8_t COLD_RESTART = static_cast<uint8_t>(app::FunctionCode::COLD_RESTART);
constexpr uint8_t WARM_RESTART = static_cast<uint8_t>(app::FunctionCode::WARM_RESTART);
constexpr uint8_t ASSIGN_CLASS = static_cast<uint8_t>(app::FunctionCode::ASSIGN_CLASS);
constexpr uint8_t RESPONSE = static_cast<uint8_t>(app::FunctionCode::RESPONSE);
constexpr uint8_t UNSOLICITED_RESPONSE = static_cast<uint8_t>(app::FunctionCode::UNSOLICITED_RESPONSE);

// IIN bits.
constexpr uint8_t IIN1_NEED_TIME = app::iin1::NEED_TIME;
constexpr uint8_t IIN1_RESTART = app::iin1::DEVICE_RESTART;
constexpr uint8_t IIN2_NO_FUNCTION = app::iin2::FUNC_NOT_SUPPORTED;
constexpr uint8_t IIN2_OBJECT_UNKNOWN = app::iin2::OBJECT_UNKNOWN;
constexpr uint8_t IIN2_PARAM_ERROR = app::iin2::PARAM_ERROR;
constexpr uint8_t IIN2_OVERFLOW = app::iin2::EVENT_BUFFER_OVERFLOW;

constexpr uint8_t STATUS_SUCCESS = static_cast<uint8_t>(CommandStatus::SUCCESS);
constexpr uint8_t STATUS_TIMEOUT = static_cast<uint8_t>(CommandStatus::TIMEOUT);
constexpr uint8_t STATUS_NO_SELECT = static_cast<uint8_t>(CommandStatus::NO_SELECT);
constexpr uint8_t CODE_CLOSE_PULSE_ON = static_cast<uint8_t>(ControlCode::CLOSE_PULSE_ON);
constexpr uint8_t CODE_TRIP_PULSE_ON = static_cast<uint8_t>(ControlCode::TRIP_PULSE_ON);
constexpr uint8_t STATUS_NOT_SUPPORTED = static_cast<uint8_t>(CommandStatus::NOT_SUPPORTED);

// The comparison in handle is strict, so an OPERATE exactly ten seconds after its SELECT is
// already too late.
constexpr auto SELECT_TIMEOUT = std::chrono::seconds(10);
// The largest count, so that std::min with a header's count yields the header's.
constexpr uint32_t NO_LIMIT = std::numeric_limits<uint32_t>::max();

// Gives the shortest decimal text that reads back as the same double, so 1.0 prints as "1". Such
// text needs at most 24 characters, which is why the conversion's error code is not looked at.
std::string number(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

uint8_t fault_iin2(RequestFault fault) {
  switch (fault) {
    case RequestFault::NONE: return 0;
    case RequestFault::UNKNOWN_OBJECT: return IIN2_OBJECT_UNKNOWN;
    default: return IIN2_PARAM_ERROR;
  }
}

std::optional<PointKind> kind_of_event_group(uint8_t group) {
  for (size_t k = 0; k < POINT_KINDS; ++k) {
    const auto g = event_group(static_cast<PointKind>(k));
    // Kinds without event objects report group 0, which must not count as a match for a header of
    // group 0.
    if (g != 0 && g == group) return static_cast<PointKind>(k);
  }
  return std::nullopt;
}

// Least significant byte first: 34 12 gives 0x1234. The caller must keep n at 4 or less, and must
// know that the bytes from `at` on exist, since nothing is checked here.
uint32_t read_le(std::span<const uint8_t> b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// The output state a CROB asks for, or nullopt when it asks for none the device can do.
std::optional<bool> crob_state(uint8_t code) {
  if (code & 0x20) return std::nullopt;  // cancel
  // The top two bits decide before the operation type does: 0x41 (close) gives true and 0x81
  // (trip) gives false, though both have pulse on in the low bits.
  const unsigned trip_close = code >> 6;
  if (trip_close == 1) return true;
  if (trip_close == 2) return false;
  switch (code & 0x0F) {
    case 1:
    case 3: return true;  // pulse on, latch on
    case 2:
    case 4: return false;  // pulse off, latch off
  }
  return std::nullopt;
}

double analog_command_value(uint8_t variation, std::span<const uint8_t> obj) {
  switch (variation) {
    case 1: return static_cast<int32_t>(read_le(obj, 0, 4));
    // The cast to a signed type restores the sign: FF FF is -1, not 65535.
    case 2: return static_cast<int16_t>(read_le(obj, 0, 2));
    case 3: return std::bit_cast<float>(read_le(obj, 0, 4));
    default: {
      // The high half is widened before the shift, because shifting a 32-bit value by 32 is
      // undefined.
      const uint64_t bits = read_le(obj, 0, 4) | (static_cast<uint64_t>(read_le(obj, 4, 4)) << 32);
      return std::bit_cast<double>(bits);
    }
  }
}

const char* analog_command_type(uint8_t variation) {
  switch (variation) {
    case 1: return "int32";
    case 2: return "int16";
    case 3: return "float";
    default: return "double";
  }
}

// Every object header of a request as received, to compare an OPERATE with its SELECT.
Bytes request_objects(const Request& request) {
  Bytes out;
  // Header bytes are included, so an OPERATE naming the same points with another qualifier or a
  // different order does not match its SELECT.
  for (const auto& h : request.headers) out.insert(out.end(), h.whole.begin(), h.whole.end());
  return out;
}

}  // namespace

// What a READ (or an unsolicited report) asks for.
struct Outstation::Selection {
  uint8_t class_bits = 0;                          // bit c: events of class c
  std::array<int, POINT_KINDS> group_variation{};  // -1 not asked, 0 the point's own, else forced
  uint32_t limit = NO_LIMIT;                       // most events to report

  // Zero already means "asked for, in the point's own variation", so an array left at zero would
  // make every selection take all events.
  Selection() { group_variation.fill(-1); }
  bool wants(const Event& e) const {
    // Either way of asking is enough: class bits 0x06 take classes 1 and 2, and a group header
    // takes its kind whatever the class.
    return (class_bits & (1u << e.event_class)) != 0 || group_variation[static_cast<size_t>(e.kind)] >= 0;
  }
  uint8_t variation(const Event& e) const {
    const int v = group_variation[static_cast<size_t>(e.kind)];
    return v > 0 ? static_cast<uint8_t>(v) : e.variation;
  }
};

// Members are initialised in the order they are declared, so db_ must stay declared ahead of
// initial_db_: the first copies the database and the second moves it away. The copy in initial_db_
// is what a restart goes back to.
Outstation::Outstation(OutstationConfig config, Database database, Log log, WallClock wall_clock)
    : config_(config),
      db_(database),
      events_(config.event_capacity),
      log_(std::move(log)),
      wall_clock_(std::move(wall_clock)),
      need_time_(config.need_time),
      initial_db_(std::move(database)),
      unsol_classes_(config.unsolicited_classes),
      unsol_allowed_(config.unsolicited) {}

void Outstation::log(std::string_view what, const std::string& details) const {
  if (log_) log_(what, details);
}

uint64_t Outstation::wall_now() const {
  if (wall_clock_) return wall_clock_();
  using namespace std::chrono;
  // Milliseconds since the Unix epoch, the same count DNP3 times use.
  return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

uint64_t Outstation::device_now() const {
  // The offset is negative when the master's clock is behind, hence the signed sum: wall time 5000
  // with offset -2000 gives 3000.
  return static_cast<uint64_t>(static_cast<int64_t>(wall_now()) + clock_offset_ms_);
}

uint16_t Outstation::iin() const {
  uint8_t iin1 = events_.available_classes_iin();
  if (restart_iin_) iin1 |= IIN1_RESTART;
  if (need_time_) iin1 |= IIN1_NEED_TIME;
  const uint8_t iin2 = events_.overflow() ? IIN2_OVERFLOW : 0;
  // IIN1 is the high byte and IIN2 the low one. The quirk's bits are ORed in last, so they show
  // whatever the state is and no write from the master clears them.
  return static_cast<uint16_t>(((iin1 << 8) | iin2) | quirks_.stuck_iin);
}

std::vector<Outstation::Output> Outstation::take_output() {
  std::vector<Output> out;
  out.swap(output_);
  return out;
}

// The earliest moment at which tick has something to do: a confirm timing out or the restart
// ending. Empty means that nothing is pending.
std::optional<Outstation::Clock::time_point> Outstation::deadline() const {
  std::optional<Clock::time_point> d;
  if (solicited_.waiting) d = solicited_.deadline;
  if (unsol_waiting_ && (!d || unsol_deadline_ < *d)) d = unsol_deadline_;
  if (restarting_until_ && (!d || *restarting_until_ < *d)) d = restarting_until_;
  return d;
}

void Outstation::emit(uint8_t control, uint8_t function, uint8_t iin2, const Bytes& objects,
                      std::chrono::milliseconds delay) {
  // The indications are taken at this moment, so state must be changed before calling. Events
  // already marked as sent no longer set the class bits, which therefore tell the master what is
  // still left to fetch.
  const uint16_t status = iin();
  Output out;
  out.delay = delay;
  out.apdu.reserve(4 + objects.size());
  out.apdu.push_back(control);
  out.apdu.push_back(function);
  out.apdu.push_back(static_cast<uint8_t>(status >> 8));
  // The request's own error bits join the device's lasting ones: status 0x8008 with iin2 0x04 goes
  // out as 80 0C.
  out.apdu.push_back(static_cast<uint8_t>(status | iin2));
  out.apdu.insert(out.apdu.end(), objects.begin(), objects.end());
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s seq=%u fir=%d fin=%d con=%d iin=%02X%02X bytes=%zu",
                function == RESPONSE ? "solicited" : "unsolicited", control & SEQ_MASK, (control & FIR) != 0,
                (control & FIN) != 0, (control & CON) != 0, out.apdu[2], out.apdu[3], out.apdu.size());
  log("response", buf);
  output_.push_back(std::move(out));
}

void Outstation::respond_null(uint8_t seq, uint8_t iin2, std::chrono::milliseconds delay) {
  // CON is left clear, so the master owes no confirm and no state is kept.
  emit(static_cast<uint8_t>(FIR | FIN | seq), RESPONSE, iin2, {}, delay);
}

// Nothing in flight on an earlier connection can be confirmed on this one, so its events are freed
// to be sent again. The unsolicited exchange starts over with an empty report and the configured
// classes, dropping what the master enabled or disabled before. Point values and buffered events
// survive.
void Outstation::open(Clock::time_point now) {
  online_ = true;
  solicited_ = {};
  unsol_waiting_ = false;
  unsol_null_done_ = false;
  unsol_classes_ = config_.unsolicited_classes;
  selected_.valid = false;
  events_.release(Event::State::SOLICITED);
  events_.release(Event::State::UNSOLICITED);
  maybe_unsolicited(now);
}

void Outstation::close() {
  online_ = false;
  if (config_.files) config_.files->on_connection_closed();
  solicited_ = {};
  unsol_waiting_ = false;
  events_.release(Event::State::SOLICITED);
  events_.release(Event::State::UNSOLICITED);
  // Responses not yet collected belong to the lost connection and must not reach the next one.
  output_.clear();
}

void Outstation::receive(std::span<const uint8_t> apdu, Clock::time_point now) {
  // While restarting the device is deaf: confirms are dropped too, and nothing is answered.
  if (restarting_until_) {
    log("malformed", "bytes=" + std::to_string(apdu.size()) + " reason=restarting");
    return;
  }
  auto request = parse_request(apdu);
  if (!request) {
    log("malformed", "bytes=" + std::to_string(apdu.size()) + " reason=short");
    return;
  }
  // Confirms are taken out first because any other request ends the waiting response, which a
  // confirm has to find intact.
  if (request->function == CONFIRM) {
    on_confirm(*request, now);
    return;
  }
  // Requests must fit in one fragment; others are logged and get no answer.
  if ((request->control & (FIR | FIN)) != (FIR | FIN)) {
    log("malformed", "bytes=" + std::to_string(apdu.size()) + " reason=multi-fragment");
    return;
  }
  // A new request ends any response still waiting for its confirm.
  if (solicited_.waiting || !solicited_.fragments.empty()) {
    // Freed before the request is handled, so that a repeated READ can pick up the same events.
    events_.release(Event::State::SOLICITED);
    solicited_ = {};
  }
  if (config_.files && is_file_request(apdu)) respond_file(*request, apdu);
  else handle(*request, now);
  // The request may have made a report possible, for example by enabling a class or by a command
  // that created an event. If the response now waits for a confirm, this does nothing.
  maybe_unsolicited(now);
}

void Outstation::on_confirm(const Request& request, Clock::time_point now) {
  const uint8_t seq = request.seq();
  char buf[64];
  if (request.uns()) {
    // The UNS bit keeps the two exchanges apart, so equal sequence numbers in both cannot be
    // confused. A late confirm for an abandoned report fails here and removes nothing.
    const bool expected = unsol_waiting_ && seq == unsol_seq_;
    std::snprintf(buf, sizeof buf, "seq=%u uns=1%s", seq, expected ? "" : " unexpected");
    log("confirm", buf);
    if (!expected) return;
    unsol_waiting_ = false;
    // The first confirmed report after opening or restarting is the empty one; from here on
    // reports may carry events.
    unsol_null_done_ = true;
    // Events added while the report was under way are still free, and go into the next report.
    events_.remove(Event::State::UNSOLICITED);
    unsol_seq_ = app::next_seq(unsol_seq_);
    maybe_unsolicited(now);
    return;
  }
  const bool expected = solicited_.waiting && seq == solicited_.seq;
  std::snprintf(buf, sizeof buf, "seq=%u uns=0%s", seq, expected ? "" : " unexpected");
  log("confirm", buf);
  if (!expected) return;
  solicited_.waiting = false;
  // This must come before `next` advances: it still names the confirmed fragment, and events in
  // later fragments have to stay until their own confirm.
  events_.remove(Event::State::SOLICITED, solicited_.next);
  if (solicited_.next + 1 < solicited_.fragments.size()) {
    ++solicited_.next;
    // Each further fragment takes the next sequence number, so a repeated confirm of the previous
    // one is not accepted for it.
    solicited_.seq = app::next_seq(solicited_.seq);
    send_solicited_fragment(now);
  } else {
    solicited_ = {};
    maybe_unsolicited(now);
  }
}

void Outstation::tick(Clock::time_point now) {
  // Goes first because it clears both waiting exchanges; the checks below then cannot time out
  // something from before the restart.
  if (restarting_until_ && now >= *restarting_until_) finish_restart(now);
  if (solicited_.waiting && now >= solicited_.deadline) {
    log("timeout", "confirm seq=" + std::to_string(solicited_.seq) + " uns=0");
    // The rest of the response is given up, not resent. Its events become free again and the
    // master has to read anew.
    events_.release(Event::State::SOLICITED);
    solicited_ = {};
  }
  if (unsol_waiting_ && now >= unsol_deadline_) {
    log("timeout", "confirm seq=" + std::to_string(unsol_seq_) + " uns=1");
    events_.release(Event::State::UNSOLICITED);
    unsol_waiting_ = false;
    // The report is not repeated as it was. The next one has a new number and gathers whatever
    // events are free by then.
    unsol_seq_ = app::next_seq(unsol_seq_);
  }
  maybe_unsolicited(now);
}

void Outstation::handle(const Request& request, Clock::time_point now) {
  std::string details = "seq=" + std::to_string(request.seq()) +
                        " func=" + app::FunctionCodeToString(app::function_code_from_type(request.function)) +
                        " headers=" + describe_headers(request);
  if (request.fault != RequestFault::NONE) details += " fault=" + std::to_string(static_cast<int>(request.fault));
  log("request", details);
  switch (request.function) {
    case READ: respond_read(request, now); return;
    case WRITE: respond_write(request); return;
    case SELECT: {
      const bool selected = respond_command(request, CommandMode::SELECT);
      // A SELECT that failed is stored as invalid, so it also cancels an earlier good one.
      selected_ = {selected, request.seq(), request_objects(request), now};
      return;
    }
    case OPERATE: {
      // The OPERATE must carry the sequence number right after the SELECT's and exactly the same
      // object bytes.
      const bool matches = selected_.valid && request.seq() == app::next_seq(selected_.seq) &&
                           request_objects(request) == selected_.objects;
      const bool in_time = now - selected_.at < SELECT_TIMEOUT;
      // A selection serves one OPERATE, whatever its outcome; a second one is answered with
      // NO_SELECT.
      selected_.valid = false;
      respond_command(request, !matches  ? CommandMode::NOT_SELECTED
                               : in_time ? CommandMode::EXECUTE
                                         : CommandMode::SELECT_EXPIRED);
      return;
    }
    case DIRECT_OPERATE: respond_command(request, CommandMode::EXECUTE); return;
    case DIRECT_OPERATE_NR: respond_command(request, CommandMode::EXECUTE_SILENTLY); return;
    case ENABLE_UNSOLICITED: respond_unsolicited_control(request, true); return;
    case DISABLE_UNSOLICITED: respond_unsolicited_control(request, false); return;
    case DELAY_MEASURE: respond_delay_measure(request, now); return;
    case RECORD_CURRENT_TIME: record_current_time(request); return;
    case IMMED_FREEZE: respond_freeze(request, false, true); return;
    case IMMED_FREEZE_NR: respond_freeze(request, false, false); return;
    case FREEZE_CLEAR: respond_freeze(request, true, true); return;
    case FREEZE_CLEAR_NR: respond_freeze(request, true, false); return;
    case COLD_RESTART:
    case WARM_RESTART: respond_restart(request, now); return;
    case ASSIGN_CLASS: respond_assign_class(request); return;
    default: respond_null(request.seq(), IIN2_NO_FUNCTION); return;
  }
}

void Outstation::respond_read(const Request& request, Clock::time_point now) {
  // Headers are first gathered and only then written, so events precede static data whatever order
  // the request has. A header in error sets its IIN2 bit while the good ones are still answered.
  uint8_t iin2 = fault_iin2(request.fault);
  Selection selection;
  struct StaticRead {
    PointKind kind;
    uint32_t start, stop;
    uint8_t variation;
  };
  std::vector<StaticRead> statics;
  bool class0 = false;
  std::vector<DeviceAttribute> attributes;
  auto all_static = [&](PointKind kind, uint8_t variation) {
    const auto n = db_.of(kind).size();
    // With no points, n - 1 would wrap round to a huge stop index.
    if (n > 0) statics.push_back({kind, 0, static_cast<uint32_t>(n - 1), variation});
  };
  for (const auto& h : request.headers) {
    namespace q = app::qualifier;
    const bool all = h.qualifier == q::ALL_OBJECTS;
    const bool counted = h.qualifier >= q::UINT8_CNT && h.qualifier <= q::UINT32_CNT;
    const bool ranged = h.qualifier <= q::UINT32_START_STOP;
    if (h.group == app::ATTRIBUTE_GROUP) {
      iin2 |= select_attributes(h, attributes);
    } else if (h.group == 60) {
      if (h.variation < 1 || h.variation > 4) {
        iin2 |= IIN2_OBJECT_UNKNOWN;
      } else if (!all && !(counted && h.variation > 1)) {
        iin2 |= IIN2_PARAM_ERROR;
      } else if (h.variation == 1) {
        for (size_t k = 0; k < POINT_KINDS; ++k) all_static(static_cast<PointKind>(k), 0);
        class0 = true;
      } else {
        // Variations 2..4 are classes 1..3: g60v3 sets bit 2, value 0x04.
        selection.class_bits |= static_cast<uint8_t>(1u << (h.variation - 1));
        // One limit covers the whole request, and the smallest count wins: counts of 10 and 5
        // allow 5 events in all.
        if (counted) selection.limit = std::min(selection.limit, h.count);
      }
    } else if (auto kind = kind_of_event_group(h.group)) {
      if (h.variation != 0 && !event_variation_supported(*kind, h.variation)) {
        iin2 |= IIN2_OBJECT_UNKNOWN;
      } else if (!all && !counted) {
        iin2 |= IIN2_PARAM_ERROR;
      } else {
        // Variation 0 is stored as 0, meaning each event's own. Of two headers for the same kind,
        // the later one decides the variation.
        selection.group_variation[static_cast<size_t>(*kind)] = h.variation;
        if (counted) selection.limit = std::min(selection.limit, h.count);
      }
    } else if (auto kind = kind_of_static_group(h.group)) {
      if (h.variation != 0 && !static_variation_supported(*kind, h.variation)) {
        iin2 |= IIN2_OBJECT_UNKNOWN;
      } else if (all) {
        all_static(*kind, h.variation);
      } else if (ranged && h.stop < db_.of(*kind).size()) {
        // Ranges are answered only when they lie wholly inside the database; a stop past the last
        // point refuses the header.
        statics.push_back({*kind, h.start, h.stop, h.variation});
      } else {
        iin2 |= IIN2_PARAM_ERROR;
      }
    } else {
      iin2 |= IIN2_OBJECT_UNKNOWN;
    }
  }
  // Four bytes are kept for the header emit writes: control, function and two IIN bytes.
  FragmentWriter writer(config_.max_fragment - 4);
  write_events(writer, selection, Event::State::SOLICITED, false);
  for (const auto& s : statics) write_static(writer, s.kind, s.start, s.stop, s.variation);
  write_attributes(writer, attributes);
  if (class0 && db_.library_objects) {
    for (const auto& header : library_objects(db_)) writer.add_header(header);
  }
  solicited_ = {};
  solicited_.fragments = writer.take();
  solicited_.seq = request.seq();
  solicited_.iin2 = iin2;
  send_solicited_fragment(now);
}

void Outstation::write_events(FragmentWriter& writer, const Selection& selection, Event::State state,
                              bool first_fragment_only) {
  uint32_t written = 0;
  Bytes object;
  for (auto& e : events_.events()) {
    if (written >= selection.limit) break;
    // Skipping events that are already under way keeps any one event out of both exchanges at
    // once.
    if (e.state != Event::State::BUFFERED || !selection.wants(e)) continue;
    const uint8_t group = event_group(e.kind);
    const uint8_t variation = selection.variation(e);
    // Variation 3 of these two kinds holds a time relative to a common time object, which the
    // writer has to place, so encode_event cannot produce it.
    if (variation == 3 && (e.kind == PointKind::BINARY || e.kind == PointKind::DOUBLE_BIT)) {
      writer.add_relative(group, variation, e.index, e.value.time,
                          flags_with_state(e.kind, e.value.value, e.value.flags));
    } else {
      object.clear();
      // An event that cannot be encoded stays free and does not count towards the limit.
      if (!encode_event(e.kind, variation, e.value, object)) continue;
      writer.add_prefixed(group, variation, e.index, object);
    }
    // This event has opened a second fragment that will not be sent. Leaving before it is marked
    // keeps it free for the next report; marked, it would be removed by a confirm without ever
    // having been sent.
    if (first_fragment_only && writer.fragment_index() > 0) break;
    e.state = state;
    // Remembered so that the confirm of one fragment removes only the events in it.
    e.fragment = writer.fragment_index();
    ++written;
  }
}

void Outstation::write_static(FragmentWriter& writer, PointKind kind, uint32_t start, uint32_t stop, uint8_t forced) {
  const auto& points = db_.of(kind);
  const uint8_t group = static_group(kind);
  Bytes object;
  for (uint32_t i = start; i <= stop && i < points.size(); ++i) {
    const Point& p = points[i];
    // When nothing is forced, neighbouring points may differ in variation, and the writer then
    // starts a new header at each change.
    const uint8_t variation = forced != 0 ? forced : p.static_variation;
    const auto index = static_cast<uint16_t>(i);
    // Zero bits means a byte layout, which is encoded below.
    if (unsigned bits = packed_bits(group, variation)) {
      writer.add_packed(group, variation, index, bits, packed_value(kind, p));
      continue;
    }
    object.clear();
    if (encode_static(kind, variation, p, object)) writer.add_ranged(group, variation, index, object);
  }
}

void Outstation::send_solicited_fragment(Clock::time_point now) {
  auto& s = solicited_;
  const size_t i = s.next;
  const bool fir = i == 0;
  const bool fin = i + 1 == s.fragments.size();
  const bool events = std::any_of(events_.events().begin(), events_.events().end(), [&](const Event& e) {
    return e.state == Event::State::SOLICITED && e.fragment == i;
  });
  // Every fragment but the last needs a confirm, since that is what triggers the next one; the
  // last needs it only when it carries events. Static data that fits one fragment is finished once
  // sent.
  const bool con = !fin || events;
  // The first of two fragments with sequence 3 has control 0xA3 (FIR, CON); the last, with
  // sequence 4 and events, has 0x64 (FIN, CON).
  const auto control = static_cast<uint8_t>((fir ? FIR : 0) | (fin ? FIN : 0) | (con ? CON : 0) | s.seq);
  emit(control, RESPONSE, s.iin2, s.fragments[i]);
  if (con) {
    s.waiting = true;
    s.deadline = now + config_.confirm_timeout;
  } else {
    solicited_ = {};
  }
}

void Outstation::maybe_unsolicited(Clock::time_point now) {
  // One report at a time, and none while a solicited response awaits its confirm. Callers may
  // therefore call this after any change without checking first.
  if (!online_ || restarting_until_ || !unsol_allowed_ || unsol_waiting_ || solicited_.waiting) return;
  Bytes objects;
  size_t count = 0;
  // Until a first report is confirmed, an empty one goes out, even with no class enabled; after
  // each timeout another follows.
  if (unsol_null_done_) {
    if (unsol_classes_ == 0 || !events_.has_free(unsol_classes_)) return;
    Selection selection;
    selection.class_bits = unsol_classes_;
    FragmentWriter writer(config_.max_fragment - 4);
    write_events(writer, selection, Event::State::UNSOLICITED, true);
    // The writer always returns at least one fragment, so front() is valid; later ones are
    // dropped.
    objects = writer.take().front();
    count = static_cast<size_t>(std::count_if(events_.events().begin(), events_.events().end(),
                                              [](const Event& e) { return e.state == Event::State::UNSOLICITED; }));
  }
  log("unsolicited", "seq=" + std::to_string(unsol_seq_) + " events=" + std::to_string(count));
  emit(static_cast<uint8_t>(FIR | FIN | CON | UNS | unsol_seq_), UNSOLICITED_RESPONSE, 0, objects);
  unsol_waiting_ = true;
  unsol_deadline_ = now + config_.confirm_timeout;
}

void Outstation::respond_write(const Request& request) {
  uint8_t iin2 = fault_iin2(request.fault);
  for (const auto& h : request.headers) {
    if (h.group == 80 && h.variation == 1 && h.qualifier <= app::qualifier::UINT32_START_STOP) {
      for (uint32_t i = h.start; i <= h.stop; ++i) {
        // Bits are packed from the start index: in a write of 0..7 index 7 is bit 7, in a write of
        // 7..7 it is bit 0.
        const size_t bit = i - h.start;
        const bool set = (h.objects[bit / 8] >> (bit % 8)) & 1;
        // The master may only clear the restart bit (7) and the need-time bit (4). Writing a 1, or
        // any other index, is a parameter error.
        if (i == 7 && !set) {
          restart_iin_ = false;
        } else if (i == 4 && !set) {
          need_time_ = false;
        } else {
          iin2 |= IIN2_PARAM_ERROR;
        }
      }
    } else if (h.group == 50 && (h.variation == 1 || h.variation == 3) && h.count == 1 &&
               h.qualifier >= app::qualifier::UINT8_CNT && h.qualifier <= app::qualifier::UINT32_CNT) {
      // A g50v3 write fails unless RECORD_CURRENT_TIME came before it.
      if (!set_clock(h)) iin2 |= IIN2_PARAM_ERROR;
    } else {
      iin2 |= IIN2_OBJECT_UNKNOWN;
    }
  }
  respond_null(request.seq(), iin2);
}

void Outstation::respond_unsolicited_control(const Request& request, bool enable) {
  // The quirk leaves the request without any answer, so the master runs into its own timeout.
  if (quirks_.ignore_unsolicited_control) return;
  if (!unsol_allowed_) {
    respond_null(request.seq(), IIN2_NO_FUNCTION);
    return;
  }
  uint8_t iin2 = fault_iin2(request.fault);
  uint8_t bits = 0;
  for (const auto& h : request.headers) {
    if (h.group == 60 && h.variation >= 2 && h.variation <= 4 && h.qualifier == app::qualifier::ALL_OBJECTS) {
      // g60v2..v4 become bits 1..3, the same layout as Selection::class_bits.
      bits |= static_cast<uint8_t>(1u << (h.variation - 1));
    } else {
      iin2 |= IIN2_OBJECT_UNKNOWN;
    }
  }
  // Only the classes named change: enabling class 2 leaves class 1 as it was. Any report this
  // makes possible is sent by receive, after the answer below.
  if (enable) {
    unsol_classes_ |= bits;
  } else {
    unsol_classes_ &= static_cast<uint8_t>(~bits);
  }
  respond_null(request.seq(), iin2);
}

bool Outstation::respond_command(const Request& request, CommandMode mode) {
  const bool execute = mode == CommandMode::EXECUTE || mode == CommandMode::EXECUTE_SILENTLY;
  const char* func = app::FunctionCodeToString(app::function_code_from_type(request.function));
  uint8_t iin2 = fault_iin2(request.fault);
  Bytes echo;
  uint32_t delay_ms = 0;
  // A request that cannot be read whole is refused whole: nothing is carried out.
  const bool refused = request.fault != RequestFault::NONE;
  // A request without objects does not count as a success, so it cannot leave a valid selection
  // behind.
  bool all_success = !refused && !request.headers.empty();
  for (const auto& h : request.headers) {
    if (refused) break;
    const bool crob = h.group == 12 && h.variation == 1;
    const bool analog = h.group == 41 && h.variation >= 1 && h.variation <= 4;
    const size_t prefix = h.prefix();
    if ((!crob && !analog) || prefix == 0) {
      iin2 |= (crob || analog) ? IIN2_PARAM_ERROR : IIN2_OBJECT_UNKNOWN;
      all_success = false;
      // Headers before this one have been processed and stay in the echo; this one and those after
      // it are neither carried out nor echoed.
      break;
    }
    const size_t size = request_object_size(h.group, h.variation);
    const size_t header_size = h.whole.size() - h.objects.size();
    const size_t at = echo.size();
    // The answer repeats the received bytes; only the status byte of each object is overwritten,
    // further down.
    echo.insert(echo.end(), h.whole.begin(), h.whole.end());
    const PointKind kind = crob ? PointKind::BINARY_OUTPUT : PointKind::ANALOG_OUTPUT;
    for (uint32_t n = 0; n < h.count; ++n) {
      // With 2-byte indexes and the 11-byte g12v1, the second object begins at 13.
      const size_t offset = n * (prefix + size);
      const uint32_t index = read_le(h.objects, offset, prefix);  // beyond 16 bits: no such point
      const auto obj = h.objects.subspan(offset + prefix, size);
      Point* point = db_.find(kind, index);
      // Stays in force when the point does not exist or the control code asks for no state.
      uint8_t status = STATUS_NOT_SUPPORTED;
      std::optional<double> target;
      std::string what;
      if (crob) {
        const uint8_t code = obj[0];
        if (auto state = crob_state(code)) target = *state ? 1.0 : 0.0;
        what = std::string("kind=crob index=") + std::to_string(index) +
               " code=" + ControlCodeToString(ControlCodeFromType(code)) + " count=" + std::to_string(obj[1]) +
               " on=" + std::to_string(read_le(obj, 2, 4)) + " off=" + std::to_string(read_le(obj, 6, 4));
      } else {
        target = analog_command_value(h.variation, obj);
        what = "kind=ao index=" + std::to_string(index) + " variation=" + std::to_string(h.variation);
      }
      if (point != nullptr && target) {
        status = command_status(mode, *point, crob ? std::optional<uint8_t>(obj[0]) : std::nullopt);
        // One response covers all the objects, so it waits for the slowest output: delays of 100
        // and 250 ms give 250.
        delay_ms = std::max(delay_ms, point->answer_delay_ms);
      }
      if (status != STATUS_SUCCESS) all_success = false;
      if (target) what += " value=" + number(*target);
      what += std::string(" status=") + CommandStatusToString(CommandStatusFromType(status));
      if (analog) what += std::string(" type=") + analog_command_type(h.variation);
      log("command", std::string("func=") + func + " " + what);
      // A SELECT works out the same status but leaves the point alone. Success can only come from
      // the branch that checked point and target, so both may be dereferenced here.
      if (execute && status == STATUS_SUCCESS) {
        point->value = *target;
        add_event(kind, static_cast<uint16_t>(index), *point, 0);
      }
      // The status is an object's last byte. After a 5-byte header with a 2-byte index, the first
      // g12v1 has it 17 bytes past `at`.
      echo[at + header_size + offset + prefix + size - 1] = status;
    }
  }
  if (mode != CommandMode::EXECUTE_SILENTLY)
    emit(static_cast<uint8_t>(FIR | FIN | request.seq()), RESPONSE, iin2, echo, std::chrono::milliseconds(delay_ms));
  // Only SELECT uses the result, to decide whether a later OPERATE may follow.
  return all_success && iin2 == 0;
}

uint8_t Outstation::command_status(CommandMode mode, const Point& point, std::optional<uint8_t> crob_code) {
  // Selection problems are reported ahead of anything the point itself would answer.
  if (mode == CommandMode::NOT_SELECTED) return STATUS_NO_SELECT;
  if (mode == CommandMode::SELECT_EXPIRED) return STATUS_TIMEOUT;
  // Breaker controls of relays that take only TRIP or CLOSE pulses.
  if (crob_code && point.trip_close_only && *crob_code != CODE_TRIP_PULSE_ON && *crob_code != CODE_CLOSE_PULSE_ON)
    return STATUS_NOT_SUPPORTED;
  // The status configured for the point, so a simulated refusal also stops the command from
  // changing the value.
  return point.command_status;
}

void Outstation::add_event(PointKind kind, uint16_t index, const Point& point, uint64_t time) {
  // Points of class 0 and kinds without event objects produce no events.
  if (point.event_class < 1 || point.event_class > 3 || event_group(kind) == 0) return;
  Event e;
  e.kind = kind;
  e.index = index;
  e.event_class = point.event_class;
  e.variation = point.event_variation;
  // The values are copied, so later changes to the point do not alter an event still waiting. A
  // time of 0 stands for the device's own clock.
  e.value = {point.value, point.flags, time != 0 ? time : device_now()};
  if (!events_.add(e))
    log("overflow", std::string("kind=") + std::string(kind_name(kind)) + " index=" + std::to_string(index));
}

bool Outstation::update(PointKind kind, uint16_t index, double value, std::optional<uint8_t> flags, uint64_t time) {
  Point* p = db_.find(kind, index);
  if (p == nullptr) return false;
  // A time-and-interval point has no value of its own: the number is its interval.
  if (kind == PointKind::TIME_AND_INTERVAL) {
    p->interval = static_cast<uint32_t>(value);
  } else {
    p->value = value;
  }
  if (flags) p->flags = *flags;
  // Settled before it is used twice, so that the point and its event carry the same time.
  if (time == 0) time = device_now();
  if (kind == PointKind::FROZEN_COUNTER || kind == PointKind::TIME_AND_INTERVAL) p->time = time;
  // The old value is not compared, so every update makes an event, even with an unchanged value.
  // Nothing is sent from here; the next tick or receive reports it.
  add_event(kind, index, *p, time);
  return true;
}

bool Outstation::set_answer(PointKind kind, uint16_t index, uint8_t status, std::optional<uint32_t> delay_ms) {
  Point* p = db_.find(kind, index);
  if (p == nullptr) return false;
  p->command_status = status;
  // Without a delay given, the point keeps the one it has.
  if (delay_ms) p->answer_delay_ms = *delay_ms;
  return true;
}

// Sets the restart indication and puts event classes and unsolicited state back to their starting
// point, so the next report is an empty one again. Values and buffered events are untouched;
// finish_restart resets those before calling this.
void Outstation::restart() {
  restart_iin_ = true;
  forget_class_assignments();
  unsol_null_done_ = false;
  unsol_classes_ = config_.unsolicited_classes;
}

// A report already waiting for its confirm is not withdrawn. While this is off, the master's
// enable and disable requests are answered as an unsupported function.
void Outstation::set_unsolicited(bool allowed) { unsol_allowed_ = allowed; }

}  // namespace dnp3::outstation
