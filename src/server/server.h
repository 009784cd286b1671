#pragma once
// The control server: one thread, one poll() over the listening socket and every connection,
// STX/ETX framing, and the request handler called synchronously for every parsed frame.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/framing.h"
#include "server/request.h"

using RequestHandler = std::function<void(Request&)>;

// What recv() returns to have its connection closed.
constexpr std::string_view CONN_CLOSE = "close";

// Limits on what a client can make the agent hold. An open frame past MAX_FRAME is dropped with an
// error reply; a client that leaves more than MAX_OUT_QUEUED bytes of replies unread is
// disconnected; connections past MAX_CONNECTIONS are closed as soon as they are accepted.
constexpr size_t MAX_FRAME = 1 << 20;
constexpr size_t MAX_OUT_QUEUED = 8 << 20;
constexpr size_t MAX_CONNECTIONS = 512;
constexpr size_t RECV_CHUNK = 4096;

class Server;

class Connection {
 public:
  Connection(Server& server, int socket, std::string addr, RequestHandler req_handler, uint64_t serial);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Reads once and handles every complete frame; CONN_CLOSE asks the server to close.
  std::optional<std::string_view> recv();
  // Queues the framed reply of `request` and tries to send.
  void complete_request(Request& request);
  // Writes as much of the queued output as the socket takes without blocking.
  void send();

  size_t queued() const { return out_buf.size() - out_pos; }

  Server& server;
  int socket;
  std::string addr;
  Request* req = nullptr;
  FrameAssembler frames;
  std::string out_buf;
  size_t out_pos = 0;  // bytes of out_buf already sent
  RequestHandler req_handler;
  uint64_t serial;       // tells this connection from a later one that reuses its descriptor
  bool failed = false;   // a send failed or a limit was passed: the server closes it next
  bool in_read = false;  // replies queue until the frames of the current read are handled

 private:
  // What one request leaves for the next to reuse: a flat request's members and a text reply's
  // room, so that the usual small request costs no allocation. Only small ones are kept.
  json::Object members_room;
  std::string reply_room;
  void keep_rooms(Request& request);

  void handle_frame(std::string_view payload);
  void drop_oversized_frame();
};

class Server {
 public:
  // Creates the socket, writes "starting up on %s port %s" and binds; throws std::runtime_error
  // when the address or port is absent or cannot be bound.
  Server(std::optional<std::string> ipaddr = "localhost", std::optional<int64_t> ipport = 10000,
         RequestHandler req_handler = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens and serves until stop() has been called; the pass in progress completes first.
  void run();
  void stop() { running = false; }
  void conn_close(int s);
  void conn_send_pending(int s, bool status);
  // The port actually bound (differs from the asked one for port 0).
  uint16_t bound_port() const;

  std::map<int, std::unique_ptr<Connection>> connections;
  std::vector<int> inputs;
  std::vector<int> outputs;
  int server = -1;
  std::pair<std::string, int64_t> server_address;
  RequestHandler req_handler;
  bool running = false;
  // Called on the loop's thread when SIGTERM or SIGINT arrives (see stop_signals).
  std::function<void()> on_stop_signal;
  // Run on the loop's thread just before each wait for sockets (and once more when the loop ends)
  // and just after each wake-up: a process flushes what it kept during the pass there.
  void set_block_hooks(std::function<void()> before, std::function<void()> after) {
    before_block = std::move(before);
    after_wake = std::move(after);
  }

 private:
  std::function<void()> before_block;
  std::function<void()> after_wake;
  void accept_one();
  Connection* lookup(int s, uint64_t serial);
  uint64_t next_serial = 1;
};
