// SPDX-License-Identifier: Apache-2.0
// The request head reader on bytes alone: what it keeps of a head, and which heads it refuses.
#include "monitor/http_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds byte strings to read_request_head and compares the whole result, one table of rows per
// outcome: a complete head, a head still incomplete, a refusal with its status. All rows share
// these limits of 256 bytes, 4 fields and a 16-byte body, so short inputs reach both sides of a
// limit: 4 fields pass and 5 give 431, a body length of 16 passes and 17 gives 413.
constexpr HttpLimits LIMITS{256, 4, 16};
// An array, not a pointer, so that sizeof still counts the bytes after the embedded NUL. A
// std::string built from a plain pointer would end at "X: a" and lose the rest of the head.
constexpr char WITH_NUL[] = "GET / HTTP/1.1\r\nX: a\0b\r\n\r\n";

// Each line is 8 bytes for the counts used here ("X-0: v" and CR LF), which the expected head size
// of 16 + 4 * 8 + 2 relies on.
std::string fields(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "X-" + std::to_string(i) + ": v\r\n";
  return out;
}

TEST(HttpHeadTest, KeepsMethodTargetConnectionAndBodyLength) {
  struct Case {
    std::string bytes;
    const char* method;
    const char* target;
    bool keep_alive;
    size_t body_length;
    size_t head_bytes;
  };
  // head_bytes covers the blank lines before the request but not what follows the head: the
  // pipelined second request leaves it at 24, while the HEAD row counts 4 leading bytes, 20 for
  // the request line, 8 for Host and 1 for the bare line feed, 33 in all.
  const Case cases[] = {
      {"GET /health HTTP/1.1\r\n\r\n", "GET", "/health", true, 0, 24},
      {"GET /health HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", "GET", "/health", true, 0, 24},
      {"\r\n\r\nHEAD /?a=1 HTTP/1.1\nHost: x\n\n", "HEAD", "/?a=1", true, 0, 33},
      {"GET / HTTP/1.1\r\nConnection: keep-alive, Close\r\n\r\n", "GET", "/", false, 0, 49},
      {"GET / HTTP/1.0\r\n\r\n", "GET", "/", false, 0, 18},
      {"GET / HTTP/1.0\r\nconnection: Keep-Alive\r\n\r\n", "GET", "/", true, 0, 42},
      {"POST / HTTP/1.1\r\nContent-Length: 16\r\nContent-Length: 16\r\n\r\n", "POST", "/", true, 16, 59},
      {"GET / HTTP/1.1\r\nX: \t\xc3\xa9 v \r\n\r\n", "GET", "/", true, 0, 29},
      {"GET / HTTP/1.1\r\n" + fields(4) + "\r\n", "GET", "/", true, 0, 16 + 4 * 8 + 2},
  };
  for (const Case& c : cases) {
    const HeadRead r = read_request_head(c.bytes, LIMITS);
    ASSERT_EQ(r.kind, HeadRead::Kind::COMPLETE) << c.bytes;
    EXPECT_EQ(r.head.method, c.method) << c.bytes;
    EXPECT_EQ(r.head.target, c.target) << c.bytes;
    EXPECT_EQ(r.head.keep_alive, c.keep_alive) << c.bytes;
    EXPECT_EQ(r.head.body_length, c.body_length) << c.bytes;
    EXPECT_EQ(r.head_bytes, c.head_bytes) << c.bytes;
  }
}

TEST(HttpHeadTest, WaitsForTheBlankLineWithinTheLimits) {
  // Four fields without the closing blank line are still within the limit, so the reader waits; a
  // fifth would be refused at once.
  for (const std::string& bytes :
       std::vector<std::string>{"", "\r\n", "GET", "GET / HTTP/1.1\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r",
                                "GET / HTTP/1.1\r\n" + fields(4)}) {
    EXPECT_EQ(read_request_head(bytes, LIMITS).kind, HeadRead::Kind::INCOMPLETE) << bytes;
  }
}

TEST(HttpHeadTest, RefusesWithTheStatusThatSaysWhy) {
  struct Case {
    std::string bytes;
    int status;
  };
  // The twenty-digit length does not fit in 64 bits and is malformed (400), unlike 17, which is a
  // valid number over the body limit (413).
  const Case cases[] = {
      // Too many fields, or too many bytes, whether or not the head has ended yet.
      {"GET / HTTP/1.1\r\n" + fields(5) + "\r\n", 431},
      {"GET / HTTP/1.1\r\n" + fields(5), 431},
      {"GET / HTTP/1.1\r\nX: " + std::string(300, 'v') + "\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\nX: " + std::string(300, 'v'), 431},
      {"GET /" + std::string(300, 'p'), 431},
      {std::string(300, '\n'), 431},
      {"GET / HTTP/1.1\r\nContent-Length: 17\r\n\r\n", 413},
      {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"GET / FTP/1.0\r\n\r\n", 400},
      {"GET /\r\n\r\n", 400},
      {"GET  / HTTP/1.1\r\n\r\n", 400},
      {"G(T / HTTP/1.1\r\n\r\n", 400},
      {"GET /\x7f HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX : v\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n folded\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
      {std::string(WITH_NUL, sizeof WITH_NUL - 1), 400},
  };
  for (const Case& c : cases) {
    const HeadRead r = read_request_head(c.bytes, LIMITS);
    EXPECT_EQ(r.kind, HeadRead::Kind::REFUSED) << c.bytes;
    EXPECT_EQ(r.status, c.status) << c.bytes;
  }
}

}  // namespace
