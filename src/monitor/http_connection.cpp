// SPDX-License-Identifier: Apache-2.0
#include "monitor/http_connection.h"

#include <exception>
#include <utility>

namespace {

// Serves HTTP requests one after another on a connection, as a chain of asynchronous steps.
// Received bytes collect in `in`; once a whole request is there it is routed, its answer is
// written, and the chain either starts again or lingers and closes. Each pending handler holds a
// shared pointer to the connection and returns at once when it finds `closed` set. An answer's
// bytes are charged to the shared budget in send and given back in written or close.
HttpAnswer text_answer(int status, std::string body) {
  HttpAnswer a;
  a.status = status;
  a.content_type = "text/plain; charset=utf-8";
  a.body = std::move(body);
  return a;
}

}  // namespace

const char* http_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, const HttpLimits& limits, const HttpTimes& times,
                               HttpBudget& budget, const HttpRoute& route,
                               std::function<void(HttpConnection*)> on_close)
    : socket(std::move(socket)),
      timer(this->socket.get_executor()),
      limits(limits),
      times(times),
      budget(budget),
      route(route),
      on_close(std::move(on_close)) {}

HttpConnection::~HttpConnection() = default;

void HttpConnection::start() {
  asio::error_code ignored;
  // A body's last partial segment must not wait for the client's delayed acknowledgement.
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  wait_for_head();
}

void HttpConnection::close() {
  // A handler and the owner may both ask to close; only the first call refunds the budget and
  // reports to on_close.
  if (closed) return;
  closed = true;
  budget.unsent_bytes -= charged;
  charged = 0;
  timer.cancel();
  asio::error_code ignored;
  socket.close(ignored);
  on_close(this);
}

// One timer serves the head deadline, the write stall and the linger; a wait that a later arm
// replaced must not close the connection, even when it had already fired.
void HttpConnection::arm(std::chrono::steady_clock::duration after) {
  timer.expires_after(after);
  timer.async_wait([self = shared_from_this(), at = timer.expiry()](const asio::error_code& ec) {
    if (!ec && !self->closed && self->timer.expiry() == at) self->close();
  });
}

void HttpConnection::wait_for_head() {
  arm(times.head_deadline);
  // Parses before reading: a pipelined request may already be whole in `in`, and waiting for the
  // socket could then wait for bytes that never come.
  handle_received();
}

void HttpConnection::handle_received() {
  // The head is parsed from the start of `in` after each read. Its method and target are views
  // into `in`, which must stay unchanged until they have been used.
  const HeadRead read = read_request_head(in, limits);
  if (read.kind == HeadRead::Kind::REFUSED) {
    in.clear();
    send(text_answer(read.status, std::string(http_reason(read.status)) + "\n"), false, false);
    return;
  }
  // With a head of 80 bytes and a body of 20, this reads on until 100 bytes are in. Reading on
  // does not rearm the timer, so the head deadline covers the body too.
  if (read.kind == HeadRead::Kind::INCOMPLETE || in.size() < read.head_bytes + read.head.body_length) {
    read_more();
    return;
  }
  // Past the budget no body is built: answers already waiting for their clients hold enough.
  HttpAnswer answer;
  try {
    answer = budget.unsent_bytes >= budget.max_unsent_bytes ? text_answer(503, "busy: try again\n") : route(read.head);
  } catch (const std::exception& e) {
    answer = text_answer(500, std::string(e.what()) + "\n");
  }
  if (answer.status == 503) answer.headers.emplace_back("Retry-After", "1");
  // Taken before the erase below, which invalidates the method's view.
  const bool head_only = read.head.method == "HEAD";
  const bool keep = read.head.keep_alive;
  const bool say_keep_alive = keep && read.head.http_1_0;
  // Drops only this request; bytes of a next one stay for wait_for_head.
  in.erase(0, read.head_bytes + read.head.body_length);
  send(std::move(answer), head_only, keep, say_keep_alive);
}

void HttpConnection::read_more() {
  socket.async_read_some(asio::buffer(chunk), [self = shared_from_this()](const asio::error_code& ec, size_t n) {
    if (self->closed) return;
    if (ec) {
      self->close();
      return;
    }
    self->in.append(self->chunk.data(), n);
    self->handle_received();
  });
}

void HttpConnection::send(HttpAnswer answer, bool head_only, bool keep, bool say_keep_alive) {
  keep_open = keep;
  out_head = "HTTP/1.1 " + std::to_string(answer.status) + " " + http_reason(answer.status) + "\r\n";
  out_head += "Content-Type: " + answer.content_type + "\r\n";
  // The length is taken before the body is dropped for HEAD, so HEAD reports the size that GET
  // would have.
  out_head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  out_head += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  for (const auto& [name, value] : answer.headers) out_head += name + ": " + value + "\r\n";
  if (!keep_open) out_head += "Connection: close\r\n";
  if (say_keep_alive) out_head += "Connection: keep-alive\r\n";
  out_head += "\r\n";
  out_body = head_only ? std::string() : std::move(answer.body);
  sent = 0;
  // Kept as a member so that exactly this amount is given back, whether the answer is finished or
  // cut off.
  charged = out_head.size() + out_body.size();
  budget.unsent_bytes += charged;
  arm(times.write_stall);
  write_more();
}

void HttpConnection::write_more() {
  std::array<asio::const_buffer, 2> pieces;
  // The socket may take only part of the answer. With a head of 200 bytes and a body of 1000, sent
  // = 150 leaves 50 and 1000 to write, and sent = 500 leaves the body from its byte 300. The
  // buffers point into out_head and out_body, so neither may change while a write is pending.
  if (sent < out_head.size()) {
    pieces = {asio::buffer(out_head) + sent, asio::buffer(out_body)};
  } else {
    pieces = {asio::buffer(out_body) + (sent - out_head.size()), asio::const_buffer()};
  }
  socket.async_write_some(pieces, [self = shared_from_this()](const asio::error_code& ec, size_t n) {
    if (self->closed) return;
    if (ec) {
      self->close();
      return;
    }
    self->sent += n;
    if (self->sent < self->out_head.size() + self->out_body.size()) {
      // Any progress restarts the limit: it bounds a stall, not the whole transfer.
      self->arm(self->times.write_stall);
      self->write_more();
    } else {
      self->written();
    }
  });
}

void HttpConnection::written() {
  budget.unsent_bytes -= charged;
  charged = 0;
  // A body of 10,000 outstations is megabytes: an idle connection keeps none of it.
  std::string().swap(out_body);
  out_head.clear();
  if (keep_open) {
    wait_for_head();
  } else {
    linger();
  }
}

void HttpConnection::linger() {
  asio::error_code ignored;
  // Only the sending side is shut: the client sees the end of the answer while its own bytes can
  // still be read.
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  // Armed once and not by drain, so a client that keeps sending cannot prolong the linger.
  arm(times.linger);
  drain();
}

void HttpConnection::drain() {
  socket.async_read_some(asio::buffer(chunk), [self = shared_from_this()](const asio::error_code& ec, size_t) {
    if (self->closed) return;
    if (ec) {
      self->close();
    } else {
      self->drain();
    }
  });
}
