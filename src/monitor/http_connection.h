// SPDX-License-Identifier: Apache-2.0
#pragma once
// One accepted HTTP connection of the monitoring endpoint, served on the endpoint's one event loop:
// it reads a request's head (within a deadline and the head limits), has it answered, writes the
// answer, and goes on with the next request in what it has already received, so pipelined requests
// are answered in order. It reads nothing while it writes, so what it holds is one head, one short
// body and one answer.
#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/http_head.h"

struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the ones every answer has
};

struct HttpTimes {
  // From the accept, or from the previous answer's last byte, to the blank line ending a head:
  // a connection idle that long is closed too.
  std::chrono::steady_clock::duration head_deadline;
  // The longest an answer may wait for the client to take any more of it.
  std::chrono::steady_clock::duration write_stall;
  // After a refusal, how long the rest of what the client sends is read and dropped, so that it
  // reads the refusal instead of a reset.
  std::chrono::steady_clock::duration linger;
};

// The endpoint's own bookkeeping, on the loop's thread only: the bytes of answers not yet sent.
struct HttpBudget {
  size_t unsent_bytes = 0;
  size_t max_unsent_bytes = 0;
};

using HttpRoute = std::function<HttpAnswer(const RequestHead&)>;

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(asio::ip::tcp::socket socket, const HttpLimits& limits, const HttpTimes& times, HttpBudget& budget,
                 const HttpRoute& route, std::function<void(HttpConnection*)> on_close);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void start();
  void close();

 private:
  void wait_for_head();
  void handle_received();
  void read_more();
  void send(HttpAnswer answer, bool head_only, bool keep_open, bool say_keep_alive = false);
  void write_more();
  void written();
  void linger();
  void drain();
  void arm(std::chrono::steady_clock::duration after);

  asio::ip::tcp::socket socket;
  asio::steady_timer timer;
  const HttpLimits& limits;
  const HttpTimes& times;
  HttpBudget& budget;
  const HttpRoute& route;
  std::function<void(HttpConnection*)> on_close;

  std::string in;
  std::array<char, 4096> chunk{};
  std::string out_head;
  std::string out_body;
  size_t sent = 0;
  size_t charged = 0;  // what this connection's answer counts in the budget
  bool keep_open = true;
  bool closed = false;
};

// The status line's reason text, for the statuses the endpoint answers with.
const char* http_reason(int status);
