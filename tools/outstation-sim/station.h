// SPDX-License-Identifier: Apache-2.0
#pragma once
// Simulated outstations on one TCP port: one, or several link addresses on one line (multi-drop),
// each with its own database and events. It accepts one master connection at a time (a new one
// replaces the old), runs the link and transport layers over it, feeds the application layer of
// the outstation a frame is addressed to, and sends what they answer, spoiled by the fault in force
// if there is one (or misbehaving the way a faulty device does, while a condition is in force).
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"
#include "link/frame_parser.h"
#include "outstation/outstation.h"
#include "tls_acceptor.h"
#include "transport/reassembler.h"
#include "transport/segmenter.h"

namespace sim {

// A serial line's settings, for --serial.
struct SerialLine {
  unsigned baud = 9600;
  unsigned data_bits = 8;
  asio::serial_port_base::parity::type parity = asio::serial_port_base::parity::none;
  asio::serial_port_base::stop_bits::type stop_bits = asio::serial_port_base::stop_bits::one;
};

// A master to connect out to (an outstation that dials in).
struct Dial {
  std::string host;
  uint16_t port = 0;
};

struct StationSettings {
  uint16_t local_address = 10;
  uint16_t master_address = 1;
  dnp3::outstation::OutstationConfig config;
  Fault fault;
  std::shared_ptr<asio::ssl::context> tls;  // set: masters connect over TLS (a client context when dialling)
  bool silent_start = false;                // dialling: nothing is sent before the master's first frame
  std::chrono::seconds drop_after{0};       // dialling: each connection is left dead after this
};

class Station {
 public:
  // The outstations answer `addresses` (the settings' local address when empty) and are numbered
  // from `first_id` in the event lines.
  Station(asio::io_context& io, size_t first_id, const StationSettings& settings, const dnp3::outstation::Database& db,
          const std::vector<uint16_t>& addresses = {});
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Binds and starts accepting; throws asio::system_error when the port cannot be bound.
  void listen(const asio::ip::address& address, uint16_t port);
  // Connects out to a master instead, again after each drop with a backoff from 1 s to 30 s (reset
  // by a connection that lasted); "dialing", "connected" and "disconnected" lines tell how it goes.
  void dial(const Dial& master);
  // Answers on a serial port instead (opened again after a drop); throws std::system_error when it
  // cannot be opened or set up.
  void open_serial(const std::string& device, const SerialLine& line);
  uint16_t port() const { return port_; }
  size_t id() const { return id_; }
  bool connected() const { return connection_ != nullptr; }

  size_t outstation_count() const { return units_.size(); }
  dnp3::outstation::Outstation& outstation(size_t n = 0);
  // Sends whatever the application layer has to send (after changes made from outside).
  void flush();
  void set_fault(const Fault& fault);
  const Fault& fault() const { return fault_; }
  // Closes the master's connection, if there is one.
  void drop(const std::string& reason);

 private:
  struct Connection;
  struct Unit;
  void accept();
  void connect();
  void redial(std::chrono::milliseconds delay);
  // The drop-after time has come: the connection is left open and unread, as a modem that lost its
  // carrier leaves it, and a new one is dialled.
  void abandon();
  void start(std::shared_ptr<Connection> conn);
  void read(std::shared_ptr<Connection> conn);
  // Hands received bytes to the link layer, after the `delay` fault's time if one is in force.
  void receive(std::shared_ptr<Connection> conn, std::span<const uint8_t> bytes);
  void deliver_due(std::shared_ptr<Connection> conn);
  void on_frame(const dnp3::link::Frame& frame);
  void send_apdu(Unit& unit, dnp3::outstation::Bytes apdu, std::chrono::milliseconds delay);
  void schedule(std::vector<uint8_t> bytes, std::chrono::milliseconds delay);
  void pump(std::shared_ptr<Connection> conn);
  void write(std::shared_ptr<Connection> conn);
  // After `sent` bytes at the fault's bit rate: waits as long as the wire would have taken.
  void pace(std::shared_ptr<Connection> conn, size_t sent, uint32_t bits_per_second);
  void arm_timer();
  // Takes the fault in force for one response (kind None when there is none).
  Fault take_fault();

  asio::io_context& io_;
  size_t id_;
  StationSettings settings_;
  asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<Unit>> units_;
  asio::steady_timer timer_;
  asio::steady_timer reopen_timer_;
  std::string serial_device_;  // empty: TCP
  SerialLine serial_line_;
  std::shared_ptr<Connection> connection_;
  Fault fault_;
  std::optional<Dial> dial_;
  asio::steady_timer dial_timer_;
  std::chrono::milliseconds backoff_{0};
  std::chrono::steady_clock::time_point connected_at_{};
  // Connections left dead by drop-after, held open until the master closes them (at most a few).
  std::deque<std::shared_ptr<Connection>> abandoned_;
};

}  // namespace sim
