// SPDX-License-Identifier: Apache-2.0
#pragma once
// The head of one HTTP/1.x request (request line and header fields) read from the bytes a
// connection has received so far. Pure code over a buffer, so it is tested and fuzzed without
// sockets. Only what the monitoring endpoint needs is kept: method, target, whether the connection
// stays open, and the length of a body to skip; every limit is the caller's.
#include <cstddef>
#include <string_view>

struct HttpLimits {
  size_t max_head_bytes;  // request line and header fields, line ends and leading blank lines included
  size_t max_fields;      // header field lines
  size_t max_body;        // a Content-Length past it is refused
};

struct RequestHead {
  std::string_view method;
  std::string_view target;  // as sent: path and query
  bool keep_alive = false;  // HTTP/1.1 unless "Connection: close"; HTTP/1.0 only with "keep-alive"
  bool http_1_0 = false;    // such a client keeps the connection only when the answer says so
  size_t body_length = 0;
};

struct HeadRead {
  enum class Kind {
    INCOMPLETE,  // no refusal yet, but the head's blank line has not arrived
    COMPLETE,    // `head` views the buffer; the head took `head_bytes` of it, the body follows
    REFUSED,     // answer `status` and close: the rest of the stream cannot be trusted
  };
  Kind kind = Kind::INCOMPLETE;
  RequestHead head;
  size_t head_bytes = 0;
  int status = 0;  // 400 malformed, 413 body too long, 431 head too long, 501 chunked body, 505 version
};

HeadRead read_request_head(std::string_view bytes, const HttpLimits& limits);
