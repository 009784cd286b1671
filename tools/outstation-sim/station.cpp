// SPDX-License-Identifier: Apache-2.0
#include "station.h"

#include <array>
#include <optional>

#include "app/app_header.h"
#include "output.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using dnp3::link::LinkFunction;
using dnp3::link::LinkHeader;

// Largest request fragment accepted from a master.
constexpr size_t MAX_REQUEST = 2048;
constexpr size_t READ_BUFFER = 4096;
// Bytes queued for a master that does not read; beyond this the connection is dropped.
constexpr size_t MAX_QUEUED = 1 << 20;
// On a paced (slow) link bytes leave in pieces of about this much wire time.
constexpr auto PACE_STEP = std::chrono::milliseconds(10);
constexpr uint32_t BITS_PER_BYTE = 10;  // start bit, 8 data bits, stop bit
// After a drop, a serial port opens again this much later.
constexpr auto SERIAL_REOPEN = std::chrono::milliseconds(100);
// Dialling: the wait before the next attempt after a failed one, doubling up to the longest; a
// connection that lasted this long starts again from the shortest.
constexpr auto DIAL_FIRST_RETRY = std::chrono::milliseconds(1000);
constexpr auto DIAL_LONGEST_RETRY = std::chrono::milliseconds(30000);
constexpr auto DIAL_PROVEN = std::chrono::seconds(5);
// Connections left dead by drop-after that are held open at once.
constexpr size_t MAX_ABANDONED = 4;

dnp3::outstation::Quirks quirks_of(const Fault& fault) {
  dnp3::outstation::Quirks q;
  if (fault.kind == FaultKind::STUCK_RESTART) q.stuck_iin = dnp3::app::iin1::DEVICE_RESTART << 8;
  if (fault.kind == FaultKind::STUCK_OVERFLOW) q.stuck_iin = dnp3::app::iin2::EVENT_BUFFER_OVERFLOW;
  q.ignore_unsolicited_control = fault.kind == FaultKind::IGNORE_STARTUP;
  return q;
}

bool is_unsolicited(const dnp3::outstation::Bytes& apdu) {
  return apdu.size() >= 2 && apdu[1] == static_cast<uint8_t>(dnp3::app::FunctionCode::UNSOLICITED_RESPONSE);
}

}  // namespace

struct Station::Connection {
  explicit Connection(asio::io_context& io)
      : socket(io), serial(io), send_timer(io), pace_timer(io), receive_timer(io) {}
  // Reads into `buffer`, from the serial port, the TLS stream or the socket.
  template <class Handler>
  void read_some(Handler&& handler) {
    if (serial.is_open()) serial.async_read_some(asio::buffer(buffer), std::forward<Handler>(handler));
    else if (tls) tls->async_read_some(asio::buffer(buffer), std::forward<Handler>(handler));
    else socket.async_read_some(asio::buffer(buffer), std::forward<Handler>(handler));
  }
  template <class Handler>
  void write(asio::const_buffer bytes, Handler&& handler) {
    if (serial.is_open()) asio::async_write(serial, bytes, std::forward<Handler>(handler));
    else if (tls) asio::async_write(*tls, bytes, std::forward<Handler>(handler));
    else asio::async_write(socket, bytes, std::forward<Handler>(handler));
  }
  struct Item {
    Clock::time_point ready;
    std::vector<uint8_t> bytes;
  };
  asio::ip::tcp::socket socket;
  asio::serial_port serial;        // open instead of the socket on a serial line
  std::shared_ptr<TlsStream> tls;  // over `socket` when masters connect over TLS
  asio::steady_timer send_timer;
  asio::steady_timer pace_timer;  // a slow link's wire time
  Clock::time_point wire_free{};  // when a slow link has sent what went out so far
  std::array<uint8_t, READ_BUFFER> buffer{};
  dnp3::link::FrameParser parser;
  asio::steady_timer receive_timer;  // a long link's delay of received bytes
  std::deque<Item> arriving;         // received bytes still on their long way in
  size_t arriving_bytes = 0;
  std::deque<Item> pending;                // waiting for their time to leave
  std::deque<std::vector<uint8_t>> ready;  // to be written, in order
  size_t written = 0;                      // bytes of ready.front() already written
  bool writing = false;
  size_t queued = 0;  // bytes in pending and ready
  std::string peer;
  bool heard = false;  // a frame from the master has arrived
  asio::steady_timer drop_timer{socket.get_executor()};
};

// One outstation address on the line: its application layer and its link and transport state.
struct Station::Unit {
  Unit(size_t id, uint16_t address, const StationSettings& settings, const dnp3::outstation::Database& db)
      : id(id),
        address(address),
        outstation(settings.config, db,
                   [id](std::string_view what, const std::string& details) { print_event(what, id, details); }) {}
  size_t id;
  uint16_t address;
  dnp3::outstation::Outstation outstation;
  dnp3::transport::Segmenter segmenter;
  dnp3::transport::Reassembler reassembler{MAX_REQUEST};
  bool link_reset = false;
  bool expected_fcb = true;
};

Station::Station(asio::io_context& io, size_t first_id, const StationSettings& settings,
                 const dnp3::outstation::Database& db, const std::vector<uint16_t>& addresses)
    : io_(io),
      id_(first_id),
      settings_(settings),
      acceptor_(io),
      timer_(io),
      reopen_timer_(io),
      fault_(settings.fault),
      dial_timer_(io) {
  const auto list = addresses.empty() ? std::vector<uint16_t>{settings.local_address} : addresses;
  for (const uint16_t address : list) {
    units_.push_back(std::make_unique<Unit>(first_id + units_.size(), address, settings, db));
    units_.back()->outstation.set_quirks(quirks_of(fault_));
  }
}

Station::~Station() = default;

dnp3::outstation::Outstation& Station::outstation(size_t n) { return units_[n]->outstation; }

void Station::listen(const asio::ip::address& address, uint16_t port) {
  const asio::ip::tcp::endpoint endpoint(address, port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  accept();
}

void Station::accept() {
  auto conn = std::make_shared<Connection>(io_);
  acceptor_.async_accept(conn->socket, [this, conn](std::error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      print_event("error", id_, "accept: " + ec.message());
    } else if (settings_.tls) {
      tls_accept(*settings_.tls, conn->socket, id_, [this, conn](std::shared_ptr<TlsStream> stream) {
        conn->tls = std::move(stream);
        if (conn->tls) start(conn);
      });
    } else {
      start(conn);
    }
    accept();
  });
}

void Station::dial(const Dial& master) {
  dial_ = master;
  connect();
}

void Station::connect() {
  auto conn = std::make_shared<Connection>(io_);
  const std::string target = dial_->host + ":" + std::to_string(dial_->port);
  print_event("dialing", id_, "master=" + target);
  asio::error_code ec;
  const auto address = asio::ip::make_address(dial_->host, ec);
  if (ec) {
    print_event("error", id_, "dial: not an IP address: " + dial_->host);
    return redial(DIAL_LONGEST_RETRY);
  }
  conn->socket.async_connect({address, dial_->port}, [this, conn](std::error_code ec) {
    if (ec) {
      print_event("error", id_, "dial: " + ec.message());
      backoff_ = std::min(DIAL_LONGEST_RETRY, backoff_.count() == 0 ? DIAL_FIRST_RETRY : backoff_ * 2);
      return redial(backoff_);
    }
    if (!settings_.tls) return start(conn);
    tls_connect(*settings_.tls, conn->socket, id_, [this, conn](std::shared_ptr<TlsStream> stream) {
      conn->tls = std::move(stream);
      if (conn->tls) return start(conn);
      backoff_ = std::min(DIAL_LONGEST_RETRY, backoff_.count() == 0 ? DIAL_FIRST_RETRY : backoff_ * 2);
      redial(backoff_);
    });
  });
}

void Station::redial(std::chrono::milliseconds delay) {
  dial_timer_.expires_after(delay);
  dial_timer_.async_wait([this](std::error_code ec) {
    if (!ec && !connection_) connect();
  });
}

void Station::abandon() {
  if (!connection_) return;
  auto conn = std::move(connection_);
  connection_.reset();
  conn->send_timer.cancel();
  conn->pace_timer.cancel();
  conn->receive_timer.cancel();
  abandoned_.push_back(conn);
  if (abandoned_.size() > MAX_ABANDONED) {
    std::error_code ignored;
    abandoned_.front()->socket.close(ignored);
    abandoned_.pop_front();
  }
  for (auto& unit : units_) unit->outstation.close();
  print_event("disconnected", id_, "port=" + std::to_string(port_) + " reason=drop-after (left open)");
  arm_timer();
  redial(std::chrono::milliseconds(0));
}

void Station::open_serial(const std::string& device, const SerialLine& line) {
  serial_device_ = device;
  serial_line_ = line;
  auto conn = std::make_shared<Connection>(io_);
  using asio::serial_port_base;
  std::error_code ec;
  conn->serial.open(device, ec);
  if (!ec) conn->serial.set_option(serial_port_base::baud_rate(line.baud), ec);
  if (!ec) conn->serial.set_option(serial_port_base::character_size(line.data_bits), ec);
  if (!ec) conn->serial.set_option(serial_port_base::parity(line.parity), ec);
  if (!ec) conn->serial.set_option(serial_port_base::stop_bits(line.stop_bits), ec);
  if (ec) throw std::system_error(ec);
  conn->peer = device;
  start(conn);
}

void Station::set_fault(const Fault& fault) {
  fault_ = fault;
  for (auto& unit : units_) unit->outstation.set_quirks(quirks_of(fault_));
}

// A copy on purpose: callers may pass connection_, which a drop resets.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Station::start(std::shared_ptr<Connection> conn) {
  if (connection_) drop("replaced by a new connection");
  if (!conn->serial.is_open()) {
    std::error_code ec;
    conn->socket.set_option(asio::ip::tcp::no_delay(true), ec);
    auto remote = conn->socket.remote_endpoint(ec);
    conn->peer = ec ? std::string("unknown") : remote.address().to_string() + ":" + std::to_string(remote.port());
  }
  connection_ = conn;
  connected_at_ = Clock::now();
  print_event("connected", id_, "port=" + std::to_string(port_) + " peer=" + conn->peer);
  if (dial_ && settings_.drop_after.count() > 0) {
    conn->drop_timer.expires_after(settings_.drop_after);
    conn->drop_timer.async_wait([this, conn](std::error_code ec) {
      if (!ec && conn == connection_) abandon();
    });
  }
  if (fault_.kind == FaultKind::CLOSE_ON_ACCEPT) {
    print_event("fault", id_, "applied kind=close-on-accept");
    drop("fault close-on-accept");
    return;
  }
  for (auto& unit : units_) {
    unit->link_reset = false;
    unit->reassembler.reset();
    unit->outstation.open(Clock::now());
  }
  flush();
  read(conn);
}

// A copy on purpose: callers may pass connection_, which a drop resets.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Station::read(std::shared_ptr<Connection> conn) {
  conn->read_some([this, conn](std::error_code ec, size_t n) {
    if (conn != connection_) return;
    if (ec) {
      drop(ec == asio::error::eof ? "closed by the master" : ec.message());
      return;
    }
    receive(conn, std::span<const uint8_t>(conn->buffer.data(), n));
    if (conn != connection_) return;
    read(conn);
  });
}

// A copy on purpose: callers may pass connection_, which a drop resets.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Station::receive(std::shared_ptr<Connection> conn, std::span<const uint8_t> bytes) {
  const bool delayed = fault_.kind == FaultKind::DELAY && fault_.arg > 0;
  if (!delayed && conn->arriving.empty()) {
    conn->parser.feed(bytes, [&](const dnp3::link::Frame& frame) {
      if (conn == connection_) on_frame(frame);
    });
    if (conn == connection_) flush();
    return;
  }
  if (conn->arriving_bytes + bytes.size() > MAX_QUEUED) {
    drop("the master sends more than a long link holds");
    return;
  }
  conn->arriving_bytes += bytes.size();
  const auto delay = std::chrono::milliseconds(delayed ? fault_.arg : 0);
  conn->arriving.push_back({Clock::now() + delay, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  deliver_due(conn);
}

// A copy on purpose: callers may pass connection_, which a drop resets.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Station::deliver_due(std::shared_ptr<Connection> conn) {
  const auto now = Clock::now();
  while (conn == connection_ && !conn->arriving.empty() && conn->arriving.front().ready <= now) {
    const auto bytes = std::move(conn->arriving.front().bytes);
    conn->arriving.pop_front();
    conn->arriving_bytes -= bytes.size();
    conn->parser.feed(bytes, [&](const dnp3::link::Frame& frame) {
      if (conn == connection_) on_frame(frame);
    });
    if (conn == connection_) flush();
  }
  if (conn != connection_ || conn->arriving.empty()) return;
  conn->receive_timer.expires_at(conn->arriving.front().ready);
  conn->receive_timer.async_wait([this, conn](std::error_code ec) {
    if (!ec && conn == connection_) deliver_due(conn);
  });
}

void Station::on_frame(const dnp3::link::Frame& frame) {
  const auto& h = frame.header;
  if (connection_) connection_->heard = true;
  Unit* unit = nullptr;
  for (auto& u : units_)
    if (u->address == h.dest) unit = u.get();
  if (!h.dir || !unit || h.src != settings_.master_address) {
    print_event(
        "link", id_,
        "ignored dest=" + std::to_string(h.dest) + " src=" + std::to_string(h.src) + " dir=" + std::to_string(h.dir));
    return;
  }
  auto deliver = [&] {
    if (auto apdu = unit->reassembler.push(frame.user_data, h.src)) unit->outstation.receive(*apdu, Clock::now());
  };
  const auto reply = [&](LinkHeader header) { schedule(dnp3::link::encode_frame(header, {}), {}); };
  const uint16_t me = unit->address;
  const size_t id = unit->id;
  const uint16_t master = settings_.master_address;
  switch (h.function()) {
    case LinkFunction::PRI_UNCONFIRMED_USER_DATA: deliver(); return;
    case LinkFunction::PRI_CONFIRMED_USER_DATA:
      reply(LinkHeader::ack(false, master, me));
      // After a reset a repeated frame (same FCB) is acknowledged again but not delivered twice.
      if (!unit->link_reset || h.fcb == unit->expected_fcb) {
        unit->expected_fcb = !h.fcb;
        deliver();
      }
      return;
    case LinkFunction::PRI_RESET_LINK_STATES:
      unit->link_reset = true;
      unit->expected_fcb = true;
      print_event("link", id, "func=RESET_LINK_STATES");
      reply(LinkHeader::ack(false, master, me));
      return;
    case LinkFunction::PRI_TEST_LINK_STATES:
      print_event("link", id, "func=TEST_LINK_STATES");
      reply(LinkHeader::ack(false, master, me));
      return;
    case LinkFunction::PRI_REQUEST_LINK_STATUS:
      print_event("link", id, "func=REQUEST_LINK_STATUS");
      reply(LinkHeader::link_status(false, master, me));
      return;
    default: return;
  }
}

void Station::flush() {
  // A silent start keeps the start-up's null unsolicited response until the master has spoken.
  if (settings_.silent_start && connection_ && !connection_->heard) return;
  for (auto& unit : units_) {
    unit->outstation.service(Clock::now());
    for (auto& out : unit->outstation.take_output()) send_apdu(*unit, std::move(out.apdu), out.delay);
  }
  arm_timer();
}

void Station::arm_timer() {
  std::optional<Clock::time_point> deadline;
  for (auto& unit : units_)
    if (const auto due = unit->outstation.deadline(); due && (!deadline || *due < *deadline)) deadline = due;
  if (!deadline) {
    timer_.cancel();
    return;
  }
  timer_.expires_at(*deadline);
  timer_.async_wait([this](std::error_code ec) {
    if (ec) return;
    for (auto& unit : units_) unit->outstation.tick(Clock::now());
    flush();
  });
}

Fault Station::take_fault() {
  const Fault f = fault_;
  if (f.kind == FaultKind::NONE || is_condition(f.kind)) return {};
  print_event("fault", id_, "applied kind=" + std::string(fault_name(f.kind)));
  if (fault_.remaining > 0 && --fault_.remaining == 0) fault_ = {};
  return f;
}

void Station::send_apdu(Unit& unit, dnp3::outstation::Bytes apdu, std::chrono::milliseconds delay) {
  if (!connection_) return;
  const Fault f = take_fault();
  switch (f.kind) {
    case FaultKind::SILENT: return;
    case FaultKind::CLOSE: drop("fault close"); return;
    case FaultKind::LATE: delay += std::chrono::milliseconds(f.arg); break;
    case FaultKind::BAD_SEQ: spoil_sequence(apdu); break;
    case FaultKind::TRUNCATE: truncate_object(apdu); break;
    default: break;
  }
  std::vector<uint8_t> frames;
  if (f.kind == FaultKind::GARBAGE) frames = garbage_bytes(f.arg);
  const size_t first_frame = frames.size();
  const auto header = LinkHeader::unconfirmed_user_data(false, settings_.master_address, unit.address);
  auto frame = [&] {
    unit.segmenter.segment(
        apdu, [&](std::span<const uint8_t> segment) { dnp3::link::encode_frame(header, segment, frames); });
  };
  frame();
  if (fault_.kind == FaultKind::DOUBLE_UNSOLICITED && is_unsolicited(apdu)) {
    print_event("fault", id_, "applied kind=double-unsol");
    frame();  // the same fragment again, as after a confirm lost on the way back
  }
  if (f.kind == FaultKind::BAD_CRC) corrupt_crc(frames, first_frame);
  schedule(std::move(frames), delay);
}

void Station::schedule(std::vector<uint8_t> bytes, std::chrono::milliseconds delay) {
  auto conn = connection_;
  if (!conn) return;
  if (fault_.kind == FaultKind::MUTE) {
    print_event("fault", id_, "applied kind=mute");
    return;
  }
  if (conn->queued + bytes.size() > MAX_QUEUED) {
    drop("the master does not read");
    return;
  }
  conn->queued += bytes.size();
  if (fault_.kind == FaultKind::DELAY) delay += std::chrono::milliseconds(fault_.arg);
  auto ready = Clock::now() + delay;
  // What leaves later may not overtake what is already waiting.
  if (!conn->pending.empty() && conn->pending.back().ready > ready) ready = conn->pending.back().ready;
  conn->pending.push_back({ready, std::move(bytes)});
  pump(conn);
}

// A copy on purpose: callers may pass connection_, which a drop resets.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Station::pump(std::shared_ptr<Connection> conn) {
  const auto now = Clock::now();
  while (!conn->pending.empty() && conn->pending.front().ready <= now) {
    conn->ready.push_back(std::move(conn->pending.front().bytes));
    conn->pending.pop_front();
  }
  if (!conn->pending.empty()) {
    conn->send_timer.expires_at(conn->pending.front().ready);
    conn->send_timer.async_wait([this, conn](std::error_code ec) {
      if (!ec && conn == connection_) pump(conn);
    });
  }
  if (!conn->writing) write(conn);
}

// A copy on purpose: callers may pass connection_, which a drop resets.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Station::write(std::shared_ptr<Connection> conn) {
  if (conn->ready.empty()) return;
  const auto& front = conn->ready.front();
  size_t n = front.size() - conn->written;
  const uint32_t bps = fault_.kind == FaultKind::BITRATE ? fault_.arg : 0;
  if (bps > 0) {
    const uint64_t step = uint64_t{bps} * PACE_STEP.count() / 1000 / BITS_PER_BYTE;
    n = std::min<size_t>(n, std::max<uint64_t>(step, 1));
  }
  conn->writing = true;
  conn->write(asio::buffer(front.data() + conn->written, n), [this, conn, n, bps](std::error_code ec, size_t) {
    conn->writing = false;
    if (conn != connection_) return;
    if (ec) {
      drop(ec.message());
      return;
    }
    conn->queued -= n;
    conn->written += n;
    if (conn->written == conn->ready.front().size()) {
      conn->ready.pop_front();
      conn->written = 0;
    }
    if (bps > 0) return pace(conn, n, bps);
    write(conn);
  });
}

// A copy on purpose: callers may pass connection_, which a drop resets.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Station::pace(std::shared_ptr<Connection> conn, size_t sent, uint32_t bits_per_second) {
  // Wire time adds up from when the line was last free, so timer latency does not slow it down.
  const auto now = Clock::now();
  const auto wire = std::chrono::microseconds(uint64_t{sent} * BITS_PER_BYTE * 1'000'000 / bits_per_second);
  conn->wire_free = std::max(conn->wire_free, now) + std::chrono::duration_cast<Clock::duration>(wire);
  conn->writing = true;  // nothing else may write while the line is busy
  conn->pace_timer.expires_at(conn->wire_free);
  conn->pace_timer.async_wait([this, conn](std::error_code ec) {
    conn->writing = false;
    if (!ec && conn == connection_) write(conn);
  });
}

void Station::drop(const std::string& reason) {
  if (!connection_) return;
  auto conn = std::move(connection_);
  connection_.reset();
  std::error_code ec;
  conn->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  conn->socket.close(ec);
  conn->serial.close(ec);
  conn->send_timer.cancel();
  conn->pace_timer.cancel();
  conn->receive_timer.cancel();
  conn->drop_timer.cancel();
  for (auto& unit : units_) unit->outstation.close();
  print_event("disconnected", id_, "port=" + std::to_string(port_) + " reason=" + reason);
  arm_timer();
  if (dial_) {
    const bool proven = Clock::now() - connected_at_ >= DIAL_PROVEN;
    backoff_ = proven ? DIAL_FIRST_RETRY : std::min(DIAL_LONGEST_RETRY, std::max(DIAL_FIRST_RETRY, backoff_ * 2));
    redial(backoff_);
  }
  // A serial line stays where it is: the port opens again for the next request.
  if (!serial_device_.empty()) {
    reopen_timer_.expires_after(SERIAL_REOPEN);
    reopen_timer_.async_wait([this](std::error_code ec) {
      if (ec || connection_) return;
      try {
        open_serial(serial_device_, serial_line_);
      } catch (const std::system_error& e) {
        print_event("error", id_, std::string("serial: ") + e.what());
      }
    });
  }
}

}  // namespace sim
