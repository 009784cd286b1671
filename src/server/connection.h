// SPDX-License-Identifier: Apache-2.0
#pragma once
// One client connection: bytes in through the frame assembler, one request handled at a time in
// arrival order (a request that waits holds back the ones behind it, so replies keep request
// order), replies queued and written without blocking.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/event_loop.h"
#include "server/framing.h"
#include "server/push_target.h"
#include "server/request.h"
#include "server/task.h"

using RequestHandler = std::function<Task(Request&)>;

// Limits on what a client can make the agent hold. A frame past MAX_FRAME, open or whole, is
// dropped with an error reply; a reply past MAX_OUT_QUEUED is replaced by an error reply; a client
// that leaves more than MAX_OUT_QUEUED bytes of replies (pushed frames not counted: their own bound
// is the pusher's) unread, the reply being queued included, is disconnected; connections past
// MAX_CONNECTIONS are closed as soon as they are accepted.
constexpr size_t MAX_FRAME = 1 << 20;
constexpr size_t MAX_OUT_QUEUED = 8 << 20;
constexpr size_t MAX_CONNECTIONS = 512;
constexpr size_t RECV_CHUNK = 4096;

// The refusal of a request whose reply alone would pass MAX_OUT_QUEUED: operations that can tell
// beforehand refuse with it before building the reply, and the connection refuses any other such
// reply when it is queued.
inline constexpr const char* REPLY_TOO_LARGE = "Reply too large";
std::string reply_too_large_detail();

struct ConnectionOptions {
  // Whether replies already made go out while a later request of the same connection waits (the
  // concurrent mode); otherwise they leave together once the frames of their read are handled.
  bool send_while_waiting = false;
  // Told of every parsed request once its reply is made, with the time it took.
  std::function<void(const Request&, std::chrono::nanoseconds)> answered;
  // Told once when the connection closes, so that nothing is pushed to it any more.
  std::function<void(const PushTarget*)> released;
};

class Connection final : public PushTarget {
 public:
  // Watches `socket` on `loop` at once; `closed` is called (from the loop) once the connection is
  // closed and no request of its own runs any more.
  Connection(EventLoop& loop, int socket, std::string addr, const RequestHandler& req_handler,
             ConnectionOptions options, std::function<void()> closed);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool is_open() const { return socket_ >= 0; }
  const std::string& addr() const { return addr_; }

  size_t push_pending() const override { return push_pending_; }
  void push(std::string_view frames) override;

 private:
  void on_io(short revents);
  void read();
  // Handles buffered frames until they run out or one waits.
  void handle_frames();
  void handle_frame(std::string_view payload);
  // The current request's reply is queued; the next frames follow.
  void finish_request();
  void queue_reply(Request& request);
  void send();
  void close();
  void drop_oversized_frame();
  void refuse_oversized_frame();
  void keep_rooms(Request& request);
  size_t queued() const { return out_buf_.size() - out_pos_; }
  // Lets go of the pushes sent whole.
  void settle_pushes();
  void release();

  EventLoop& loop_;
  int socket_;
  std::string addr_;
  const RequestHandler& req_handler_;
  ConnectionOptions options_;
  std::function<void()> closed_;
  FrameAssembler frames_;
  std::string out_buf_;
  size_t out_pos_ = 0;       // bytes of out_buf_ already sent
  uint64_t sent_total_ = 0;  // bytes sent over the connection's life
  // Each push's end, counted in bytes over the connection's life, and its size: what of out_buf_
  // is pushed frames (a push partly sent counts whole).
  struct Pushed {
    uint64_t end;
    size_t size;
  };
  std::deque<Pushed> pushes_;
  size_t push_pending_ = 0;
  bool released_ = false;
  bool failed_ = false;    // a send failed or a limit was passed: close next
  bool in_batch_ = false;  // replies queue until the frames of the current read are handled
  // The request being handled and its handler, while it waits.
  std::optional<Request> request_;
  Task task_{Reply::success()};
  bool waiting_ = false;
  std::chrono::steady_clock::time_point started_;
  // What one request leaves for the next to reuse: a flat request's members and a text reply's
  // room, so that the usual small request costs no allocation. Only small ones are kept.
  json::Object members_room_;
  std::string reply_room_;
};
