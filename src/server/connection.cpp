// SPDX-License-Identifier: Apache-2.0
#include "server/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "console/console.h"
#include "server/api.h"
#include "server/text.h"

Connection::Connection(EventLoop& loop, int socket, std::string addr, const RequestHandler& req_handler,
                       ConnectionOptions options, std::function<void()> closed)
    : loop_(loop),
      socket_(socket),
      addr_(std::move(addr)),
      req_handler_(req_handler),
      options_(options),
      closed_(std::move(closed)) {
  loop_.watch(socket_, [this](short revents) { on_io(revents); });
}

Connection::~Connection() {
  // A request still waiting ends here without a reply (the process is stopping).
  task_.reset();
  release();
  if (socket_ >= 0) {
    loop_.unwatch(socket_);
    ::close(socket_);
  }
}

void Connection::on_io(short revents) {
  // A hang-up or error goes through the read path, where recv() reports it and its line.
  if (revents & (POLLIN | POLLHUP | POLLERR)) read();
  if (is_open() && (revents & POLLOUT)) send();
  if (is_open() && (revents & POLLPRI)) {
    console::line("handling exceptional condition for " + addr_, console::Severity::WARN);
    close();
  }
}

void Connection::read() {
  char buf[RECV_CHUNK];
  ssize_t n;
  do {
    n = ::recv(socket_, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    console::line(std::string("Connection error: ") + std::strerror(errno), console::Severity::WARN);
    close();
    return;
  }
  const std::string_view bytes(buf, static_cast<size_t>(n));
  if (console::detailed()) console::detail(text::bytes_repr(bytes));
  if (n == 0) {
    close();
    return;
  }
  frames_.push(bytes);
  // Replies to the frames of one read leave in one send, not one each.
  in_batch_ = true;
  handle_frames();
}

void Connection::handle_frames() {
  while (!waiting_ && !failed_) {
    auto event = frames_.next();
    if (!event) break;
    switch (event->kind) {
      case FrameAssembler::Kind::DISCARDED:
        console::line("Discarded " + std::to_string(event->count) + " bytes waiting for message start");
        break;
      case FrameAssembler::Kind::NEW_START:
        console::line("Found new start message, discarding previous message");
        break;
      case FrameAssembler::Kind::WITHOUT_STX: console::line("Received message without stx"); break;
      case FrameAssembler::Kind::FRAME:
        // The limit holds for a frame that arrived whole too, not only for one still open.
        if (event->payload.size() > MAX_FRAME) {
          refuse_oversized_frame();
        } else {
          handle_frame(event->payload);
        }
        break;
    }
    // A connection that failed gets no further replies; the frames behind are let go with it.
    if (failed_) {
      close();
      return;
    }
  }
  if (waiting_) {
    if (options_.send_while_waiting) send();
    return;
  }
  in_batch_ = false;
  if (!is_open()) return;
  if (frames_.buffered() > MAX_FRAME) drop_oversized_frame();
  send();
}

void Connection::handle_frame(std::string_view payload) {
  if (console::detailed()) console::detail("req_str = " + text::printable(payload));
  request_.emplace(payload, std::move(members_room_));
  request_->reply_room = std::move(reply_room_);
  request_->client = this;
  if (request_->resp) {
    finish_request();
    return;
  }
  started_ = std::chrono::steady_clock::now();
  try {
    task_ = req_handler_(*request_);
  } catch (const std::exception& e) {
    task_ = Reply::error("Internal error", std::string("The request failed: ") + e.what());
  } catch (...) {
    task_ = Reply::error("Internal error", "The request failed");
  }
  if (task_.done()) {
    finish_request();
    return;
  }
  // It waits: its connection reads nothing more until it has its reply.
  waiting_ = true;
  loop_.pause(socket_, true);
  task_.on_done([this] {
    waiting_ = false;
    if (is_open()) loop_.pause(socket_, false);
    finish_request();
    if (!is_open()) {
      closed_();
      return;
    }
    handle_frames();
  });
}

void Connection::finish_request() {
  Request& request = *request_;
  if (!request.resp) {
    try {
      request.set(task_.take_reply());
    } catch (const std::exception& e) {
      request.error("Internal error", std::string("The request failed: ") + e.what());
    } catch (...) {
      request.error("Internal error", "The request failed");
    }
  }
  task_.reset();
  if (request.req && options_.answered) options_.answered(request, std::chrono::steady_clock::now() - started_);
  if (is_open()) queue_reply(request);
  keep_rooms(request);
  request_.reset();
}

// Rooms past these are let go: one "status" of many outstations must not stay with its connection.
constexpr size_t MEMBERS_ROOM_MAX = 16;
constexpr size_t REPLY_ROOM_MAX = 4096;

void Connection::keep_rooms(Request& request) {
  members_room_ = {};
  if (request.req && request.req->is_object() && request.req->as_object().capacity() <= MEMBERS_ROOM_MAX) {
    members_room_ = std::move(request.req->as_object());
    members_room_.clear();
  }
  std::string* room = &request.reply_room;
  if (request.resp) {
    if (auto* raw = std::get_if<json::Raw>(&request.resp->v)) room = &raw->text;
  }
  reply_room_ = room->capacity() <= REPLY_ROOM_MAX ? std::move(*room) : std::string();
}

void Connection::drop_oversized_frame() {
  frames_.abandon();
  refuse_oversized_frame();
}

void Connection::refuse_oversized_frame() {
  console::line("Frame from " + addr_ + " exceeds " + std::to_string(MAX_FRAME) + " bytes, dropping it",
                console::Severity::ERROR);
  Request request("{}");
  request.error("Request too large",
                "A frame may hold at most " + std::to_string(MAX_FRAME) + " bytes; this one was dropped");
  queue_reply(request);
}

void Connection::queue_reply(Request& request) {
  if (out_pos_ > 0 && out_pos_ == out_buf_.size()) {
    out_buf_.clear();
    out_pos_ = 0;
  }
  // Written straight into the output: no copy of the reply on its way out.
  const size_t start = out_buf_.size();
  out_buf_ += api::STX;
  request.write_reply(out_buf_);
  out_buf_ += api::ETX;
  if (out_buf_.size() - start > MAX_OUT_QUEUED) {
    // More than a client may leave unread in one reply: the request is refused instead, and the
    // room the reply took is let go.
    out_buf_.resize(start);
    out_buf_.shrink_to_fit();
    Request refused("{}");
    refused.error(REPLY_TOO_LARGE, reply_too_large_detail());
    out_buf_ += api::STX;
    refused.write_reply(out_buf_);
    out_buf_ += api::ETX;
  }
  // The reply just queued counts: what the client has not read yet, this reply included.
  if (queued() > push_pending_ + MAX_OUT_QUEUED) {
    out_buf_.resize(start);
    console::line("Closing connection from " + addr_ + ": more than " + std::to_string(MAX_OUT_QUEUED) +
                      " bytes of replies left unread",
                  console::Severity::ERROR);
    failed_ = true;
    return;
  }
  if (!in_batch_) send();
}

std::string reply_too_large_detail() {
  return "The reply would hold more than " + std::to_string(MAX_OUT_QUEUED) +
         " bytes, the most a client may leave unread; ask for less in one request";
}

void Connection::send() {
  if (failed_) close();
  if (!is_open()) return;
  while (queued() > 0) {
    const ssize_t n = ::send(socket_, out_buf_.data() + out_pos_, queued(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full socket buffer is not an error: the rest goes out when poll reports it writable.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      console::line(std::string("Connection send error: ") + std::strerror(errno), console::Severity::WARN);
      failed_ = true;
      close();
      return;
    }
    out_pos_ += static_cast<size_t>(n);
    sent_total_ += static_cast<uint64_t>(n);
  }
  settle_pushes();
  if (queued() == 0) {
    out_buf_.clear();
    out_pos_ = 0;
  } else if (out_pos_ > out_buf_.size() / 2) {
    out_buf_.erase(0, out_pos_);
    out_pos_ = 0;
  }
  loop_.want_write(socket_, queued() > 0);
}

void Connection::push(std::string_view frames) {
  if (!is_open() || failed_ || frames.empty()) return;
  if (out_pos_ > 0 && out_pos_ == out_buf_.size()) {
    out_buf_.clear();
    out_pos_ = 0;
  }
  out_buf_ += frames;
  pushes_.push_back(Pushed{sent_total_ + queued(), frames.size()});
  push_pending_ += frames.size();
  // Out at once, even in a batch or while a request waits: a push is news, and it is whole frames
  // after whole frames, so the replies ahead of it only leave earlier.
  send();
}

void Connection::settle_pushes() {
  while (!pushes_.empty() && pushes_.front().end <= sent_total_) {
    push_pending_ -= pushes_.front().size;
    pushes_.pop_front();
  }
}

void Connection::release() {
  if (released_) return;
  released_ = true;
  if (options_.released) options_.released(this);
}

void Connection::close() {
  if (socket_ < 0) return;
  release();
  loop_.unwatch(socket_);
  ::close(socket_);
  socket_ = -1;
  // A request that waits finishes first; its reply has nowhere to go.
  if (!waiting_) closed_();
}
