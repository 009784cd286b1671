// SPDX-License-Identifier: Apache-2.0
// The monitoring endpoint against clients that try to exhaust, stall or mislead it: each hostile
// request gets its answer, the process's resident memory stays within a stated bound, and slow
// clients neither keep /health from answering nor hold their connections past the head deadline.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "monitor/status_page.h"
#include "monitor_fixture.h"
#include "resident_memory.h"

namespace {

using namespace std::chrono_literals;

// A request sent as `start`, then `line` `repeat` times, then `end`, without ever holding it whole.
struct Stream {
  std::string start;
  std::string line = {};
  size_t repeat = 0;
  std::string end = {};
};

struct Answer {
  int status = 0;
  std::string body;
};

// The answers in what a connection received, each body cut by its Content-Length.
std::vector<Answer> answers_in(const std::string& bytes) {
  std::vector<Answer> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find("\r\n\r\n", pos);
    if (end == std::string::npos || bytes.compare(pos, 9, "HTTP/1.1 ") != 0) break;
    Answer a;
    a.status = std::stoi(bytes.substr(pos + 9, 3));
    const size_t length_at = bytes.find("Content-Length: ", pos);
    const size_t length = length_at < end ? std::stoul(bytes.substr(length_at + 16)) : 0;
    a.body = bytes.substr(end + 4, length);
    out.push_back(std::move(a));
    pos = end + 4 + length;
  }
  return out;
}

// Sends the stream on one thread while this one reads, until the endpoint closes the connection
// (or 20 s pass): a refusal is read as soon as it is sent, whatever of the stream is still to go.
std::vector<Answer> exchange(uint16_t port, const Stream& stream) {
  const int fd = test_support::connect_loopback(port);
  if (fd < 0) return {};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    auto put = [&](const std::string& bytes) {
      size_t at = 0;
      while (at < bytes.size() && !done) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
      }
      return !done;
    };
    // Lines go out in pieces of about 64 KiB.
    std::string piece;
    for (size_t i = 0; i < 65536 / std::max<size_t>(stream.line.size(), 1) + 1; ++i) piece += stream.line;
    const size_t per_piece = stream.line.empty() ? 1 : piece.size() / stream.line.size();
    if (!put(stream.start)) return;
    size_t left = stream.repeat;
    while (left >= per_piece && put(piece)) left -= per_piece;
    for (; left > 0 && left < per_piece; --left) {
      if (!put(stream.line)) return;
    }
    put(stream.end);
  });
  std::string received;
  const auto until = std::chrono::steady_clock::now() + 20s;
  char buffer[65536];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  done = true;
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  return answers_in(received);
}

std::string ranges(int count) {
  std::string out = "Range: bytes=0-";
  for (int i = 1; i < count; ++i) out += ",0-";
  return out + "\r\n";
}

class HostileHttp : public MonitorFixture {};

TEST_F(HostileHttp, EachAbuseGetsItsAnswerWithinTheMemoryBound) {
  const std::string padding = "X-Padding-" + std::string(70, 'p') + ": " + std::string(16, 'v') + "\r\n";
  const std::string get_health = "GET /health HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    const char* name;
    Stream stream;
    std::vector<int> statuses;
  };
  const Case cases[] = {
      {"500,000 small header lines (49 MiB)", {get_health, padding, 500'000, "\r\n"}, {431}},
      {"10,000 small header lines", {get_health, "X-A: b\r\n", 10'000, "\r\n"}, {431}},
      {"one header of 1 MiB", {get_health + "X-Big: ", "v", 1 << 20, "\r\n\r\n"}, {431}},
      {"a flood of blank lines", {"", "\r\n", 1 << 20, ""}, {431}},
      {"100 fields, the most a head may have", {get_health, "X-A: b\r\n", 98, "Connection: close\r\n\r\n"}, {200}},
      {"101 fields", {get_health, "X-A: b\r\n", 99, "Connection: close\r\n\r\n"}, {431}},
      {"1,000 ranges on the status page", {"GET / HTTP/1.1\r\n" + ranges(1000) + "Connection: close\r\n\r\n"}, {200}},
      {"three requests pipelined in one write",
       {"GET /health HTTP/1.1\r\n\r\nGET /nothing HTTP/1.1\r\n\r\nGET /outstations HTTP/1.1\r\nConnection: "
        "close\r\n\r\n"},
       {200, 404, 200}},
      {"a body past 4 KiB", {"POST /health HTTP/1.1\r\nContent-Length: 5000\r\n\r\n"}, {413}},
      {"a chunked body", {"GET /health HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"}, {501}},
      {"a body within the limit, then the next request",
       {"POST /health HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /health HTTP/1.0\r\n\r\n"},
       {405, 200}},
  };
  const long BOUND_KIB = test_support::resident_bound_kib(16 * 1024);
  const long before = test_support::resident_kib();
  for (const Case& c : cases) {
    const auto answers = exchange(monitor_->port(), c.stream);
    std::vector<int> statuses;
    for (const auto& a : answers) statuses.push_back(a.status);
    EXPECT_EQ(statuses, c.statuses) << c.name;
    if (std::string(c.name).find("ranges") != std::string::npos && !answers.empty()) {
      EXPECT_EQ(answers[0].body, STATUS_PAGE) << c.name;
    }
    EXPECT_LT(test_support::resident_kib() - before, BOUND_KIB) << c.name;
  }
}

TEST_F(HostileHttp, SlowClientsNeitherStarveTheEndpointNorOutstayTheHeadDeadline) {
  // Four clients each sending a head one byte a second, more than the endpoint ever had workers.
  constexpr int SLOW = 4;
  std::vector<int> slow;
  for (int i = 0; i < SLOW; ++i) slow.push_back(test_support::connect_loopback(monitor_->port()));
  const auto opened = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  std::thread drip([&] {
    const std::string head = "GET /health HTTP/1.1\r\nX-Slow: " + std::string(100, 's');
    for (size_t i = 0; i < head.size() && !stop; ++i) {
      for (const int fd : slow) ::send(fd, &head[i], 1, MSG_NOSIGNAL);
      for (int t = 0; t < 10 && !stop; ++t) std::this_thread::sleep_for(100ms);
    }
  });

  auto c = client();
  c.set_read_timeout(2, 0);
  for (int i = 0; i < 7; ++i) {
    const auto res = c.Get("/health");
    ASSERT_TRUE(res) << "request " << i;
    EXPECT_EQ(res->status, 200);
  }

  // Each slow connection is closed at its head deadline (10 s), not served for hours.
  for (const int fd : slow) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    const bool closed = ::poll(&p, 1, 20'000) == 1 && ::recv(fd, &byte, 1, 0) <= 0;
    EXPECT_TRUE(closed);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 9s);
  EXPECT_LT(std::chrono::steady_clock::now() - opened, 20s);
  stop = true;
  drip.join();
  for (const int fd : slow) ::close(fd);
}

}  // namespace
