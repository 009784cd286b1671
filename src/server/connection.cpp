#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "console/console.h"
#include "server/api.h"
#include "server/server.h"
#include "server/text.h"

Connection::Connection(Server& server, int socket, std::string addr, RequestHandler req_handler, uint64_t serial)
    : server(server), socket(socket), addr(std::move(addr)), req_handler(std::move(req_handler)), serial(serial) {}

std::optional<std::string_view> Connection::recv() {
  char buf[RECV_CHUNK];
  ssize_t n;
  do {
    n = ::recv(socket, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    console::line(std::string("Connection error: ") + std::strerror(errno));
    return CONN_CLOSE;
  }
  const std::string_view bytes(buf, static_cast<size_t>(n));
  if (console::detailed()) console::detail(text::bytes_repr(bytes));
  if (n == 0) return CONN_CLOSE;

  frames.push(bytes);
  // Replies to the frames of one read leave in one send, not one each.
  in_read = true;
  while (auto event = frames.next()) {
    switch (event->kind) {
      case FrameAssembler::Kind::DISCARDED:
        console::line("Discarded " + std::to_string(event->count) + " bytes waiting for message start");
        break;
      case FrameAssembler::Kind::NEW_START:
        console::line("Found new start message, discarding previous message");
        break;
      case FrameAssembler::Kind::WITHOUT_STX: console::line("Received message without stx"); break;
      case FrameAssembler::Kind::FRAME: handle_frame(event->payload); break;
    }
    // A connection that failed gets no further replies; the frames behind are let go with it.
    if (failed) break;
  }
  in_read = false;
  if (failed) return CONN_CLOSE;
  if (frames.buffered() > MAX_FRAME) drop_oversized_frame();
  send();
  if (failed) return CONN_CLOSE;
  return std::nullopt;
}

void Connection::handle_frame(std::string_view payload) {
  if (console::detailed()) console::detail("req_str = " + text::printable(payload));
  Request request(this, payload, std::move(members_room));
  request.reply_room = std::move(reply_room);
  req = &request;
  if (!request.resp) {
    try {
      req_handler(request);
    } catch (const std::exception& e) {
      request.error("Internal error", std::string("The request failed: ") + e.what());
    } catch (...) {
      request.error("Internal error", "The request failed");
    }
    if (!request.resp) request.error("Internal error: no response");
  }
  complete_request(request);
  keep_rooms(request);
}

// Rooms past these are let go: one "status" of many outstations must not stay with its connection.
constexpr size_t MEMBERS_ROOM_MAX = 16;
constexpr size_t REPLY_ROOM_MAX = 4096;

void Connection::keep_rooms(Request& request) {
  members_room = {};
  if (request.req && request.req->is_object() && request.req->as_object().capacity() <= MEMBERS_ROOM_MAX) {
    members_room = std::move(request.req->as_object());
    members_room.clear();
  }
  std::string* room = &request.reply_room;
  if (request.resp) {
    if (auto* raw = std::get_if<json::Raw>(&request.resp->v)) room = &raw->text;
  }
  reply_room = room->capacity() <= REPLY_ROOM_MAX ? std::move(*room) : std::string();
}

void Connection::drop_oversized_frame() {
  frames.abandon();
  console::line("Frame from " + addr + " exceeds " + std::to_string(MAX_FRAME) + " bytes, dropping it");
  Request request(this, "{}");
  request.error("Request too large",
                "A frame may hold at most " + std::to_string(MAX_FRAME) + " bytes; this one was dropped");
  complete_request(request);
}

void Connection::complete_request(Request& request) {
  if (queued() > MAX_OUT_QUEUED) {
    console::line("Closing connection from " + addr + ": more than " + std::to_string(MAX_OUT_QUEUED) +
                  " bytes of replies left unread");
    failed = true;
    req = nullptr;
    return;
  }
  if (out_pos > 0 && out_pos == out_buf.size()) {
    out_buf.clear();
    out_pos = 0;
  }
  // Written straight into the output: no copy of the reply on its way out.
  out_buf += api::STX;
  request.write_reply(out_buf);
  out_buf += api::ETX;
  req = nullptr;
  if (!in_read) send();
}

void Connection::send() {
  if (failed) return;
  while (queued() > 0) {
    const ssize_t n = ::send(socket, out_buf.data() + out_pos, queued(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full socket buffer is not an error: the rest goes out when poll reports it writable.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      console::line(std::string("Connection send error: ") + std::strerror(errno));
      failed = true;
      return;
    }
    out_pos += static_cast<size_t>(n);
  }
  if (queued() == 0) {
    out_buf.clear();
    out_pos = 0;
  } else if (out_pos > out_buf.size() / 2) {
    out_buf.erase(0, out_pos);
    out_pos = 0;
  }
  server.conn_send_pending(socket, queued() > 0);
}
