// SPDX-License-Identifier: Apache-2.0
// The control server over real TCP, with one agent shared by every case of the group.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "control_client.h"
#include "loopback.h"

namespace {

using namespace std::chrono_literals;
using AgentProcess = test_support::ChildProcess;
using test_support::ControlClient;

const std::string S = "\x02";
const std::string E = "\x03";
const std::string MISSING_OP = R"({"status": "ERROR", "message": "Request error: missing op"})";
const std::string INVALID_OP =
    R"({"status": "ERROR", "message": "Invalid Operation", "detail": "This operation is not supported"})";

class ControlServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    port = test_support::free_port();
    agent = std::make_unique<AgentProcess>(AGENT_BIN,
                                           std::vector<std::string>{"-ip", "127.0.0.1", "-p", std::to_string(port)});
    ASSERT_TRUE(agent->wait_line("starting up on 127.0.0.1 port " + std::to_string(port)));
    // The socket is bound before the line's successor steps; retry until it listens.
    ASSERT_TRUE(test_support::wait_listening(port)) << "agent does not listen";
  }
  static void TearDownTestSuite() { agent.reset(); }

  // Lines written from now on are searched from here.
  size_t mark() { return agent->line_count(); }
  bool saw(const std::string& line, size_t from) { return agent->wait_line(line, 5s, from).has_value(); }

  static inline uint16_t port = 0;
  static inline std::unique_ptr<AgentProcess> agent;
};

TEST_F(ControlServer, DispatcherErrorsAnsweredInOrderFromOneRead) {
  ControlClient c(port);
  const struct {
    std::string payload, reply;
  } cases[] = {
      {"{}", MISSING_OP},
      {R"({"op": null, "oid": 1})", MISSING_OP},
      {R"({"op": ""})", INVALID_OP},
      {R"({"op": "STOP"})", INVALID_OP},
      {R"({"op": "launch"})", INVALID_OP},
      {R"({"op": 7})", INVALID_OP},
      {R"([1, 2])",
       R"({"status": "ERROR", "message": "Request error: not an object", "detail": "A request must be a JSON object; this one is an array"})"},
      {R"("stop")",
       R"({"status": "ERROR", "message": "Request error: not an object", "detail": "A request must be a JSON object; this one is a string"})"},
  };
  std::string all;
  for (const auto& c : cases) all += S + c.payload + E;
  ASSERT_TRUE(c.send(all));
  for (const auto& tc : cases) EXPECT_EQ(c.reply(), tc.reply) << tc.payload;
}

TEST_F(ControlServer, ParseErrorsKeepTheConnectionUsable) {
  ControlClient c(port);
  const std::string cases[] = {
      "",                    // empty payload
      R"({"op": "status")",  // unterminated
      R"({"op": "x"} trailing)",
      "{\"op\": \"\xff\"}",                             // not UTF-8
      std::string(2000, '[') + std::string(2000, ']'),  // deeper than the reader takes
  };
  for (const std::string& payload : cases) {
    ASSERT_TRUE(c.request(payload));
    const auto reply = c.reply();
    ASSERT_TRUE(reply) << payload;
    EXPECT_TRUE(reply->starts_with(R"({"status": "ERROR", "msg": "Error parsing request", "detail": ")")) << *reply;
    EXPECT_GT(reply->size(), 72u) << "detail must say what is wrong: " << *reply;
  }
  ASSERT_TRUE(c.request("{}"));
  EXPECT_EQ(c.reply(), MISSING_OP);
}

TEST_F(ControlServer, ParseErrorDetailsNameTheFault) {
  ControlClient c(port);
  ASSERT_TRUE(c.request("{\"op\": \"\xc3\x28\"}"));
  EXPECT_NE(c.reply()->find("not valid UTF-8"), std::string::npos);
  ASSERT_TRUE(c.request(std::string(200, '[')));
  EXPECT_NE(c.reply()->find("Nesting deeper than 128 levels"), std::string::npos);
}

TEST_F(ControlServer, DiscardRulesAndTheirLines) {
  ControlClient c(port);
  const size_t from = mark();
  // Three stray bytes, then a frame.
  ASSERT_TRUE(c.send("abc" + S + "{}" + E));
  EXPECT_EQ(c.reply(), MISSING_OP);
  EXPECT_TRUE(saw("Discarded 3 bytes waiting for message start", from));

  // A new STX abandons the open frame: only the second frame is answered.
  size_t at = mark();
  ASSERT_TRUE(c.send(S + R"({"op":)" + S + R"({"op": "x"})" + E + S + "{}" + E));
  EXPECT_EQ(c.reply(), INVALID_OP);
  EXPECT_EQ(c.reply(), MISSING_OP);
  EXPECT_TRUE(saw("Found new start message, discarding previous message", at));

  // Stray bytes around an ETX: reported at the ETX, counted together at the next STX.
  at = mark();
  ASSERT_TRUE(c.send("xy" + E + "z" + S + "{}" + E));
  EXPECT_EQ(c.reply(), MISSING_OP);
  const auto without = agent->wait_line("Received message without stx", 5s, at);
  ASSERT_TRUE(without);
  EXPECT_TRUE(agent->wait_line("Discarded 3 bytes waiting for message start", 5s, *without));

  // An ETX alone gets no reply; the next frame's reply is the next thing to arrive.
  ASSERT_TRUE(c.send(E));
  EXPECT_EQ(c.reply(300ms), std::nullopt);
  ASSERT_TRUE(c.request(R"({"op": "nope"})"));
  EXPECT_EQ(c.reply(), INVALID_OP);
}

TEST_F(ControlServer, FrameSplitAcrossReads) {
  ControlClient c(port);
  ASSERT_TRUE(c.send(S + R"({"op": )"));
  EXPECT_EQ(c.reply(300ms), std::nullopt);
  ASSERT_TRUE(c.send(R"("nope"})" + E));
  EXPECT_EQ(c.reply(), INVALID_OP);
  // One byte at a time.
  for (char ch : S + "{}" + E) {
    ASSERT_TRUE(c.send(std::string(1, ch)));
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(c.reply(), MISSING_OP);
}

TEST_F(ControlServer, RequestTextFormOfDoublesAndNonAscii) {
  // The request's rendering on the console uses the reply text form.
  ControlClient c(port);
  const size_t from = mark();
  ASSERT_TRUE(
      c.request("{\"op\": \"nope\", \"v\": [20.0, 0.1, 1e-5, 0.0001, 1.5e20, 1e16, 123456789012345.6, -0.0, "
                "NaN, Infinity, -Infinity, 7, -9223372036854775808, 18446744073709551615], "
                "\"t\": \"\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80 \\\" \\\\ \\n\\t\\u0001\\u007f\", \"v\": 1}"));
  EXPECT_EQ(c.reply(), INVALID_OP);
  EXPECT_TRUE(saw(
      R"(agent_req_handler: {"op": "nope", "v": 1, "t": "\u00fc\u00df \ud83d\ude00 \" \\ \n\t\u0001\u007f"})", from));
  ASSERT_TRUE(c.request(
      R"({"op": "nope", "v": [20.0, 0.1, 1e-5, 0.0001, 1.5e20, 1e16, 123456789012345.6, -0.0, NaN, Infinity, -Infinity, 7, -9223372036854775808, 18446744073709551615]})"));
  EXPECT_EQ(c.reply(), INVALID_OP);
  EXPECT_TRUE(saw(
      R"(agent_req_handler: {"op": "nope", "v": [20.0, 0.1, 1e-05, 0.0001, 1.5e+20, 1e+16, 123456789012345.6, -0.0, NaN, Infinity, -Infinity, 7, -9223372036854775808, 18446744073709551615]})",
      from));
}

TEST_F(ControlServer, ReceivedBytesCannotForgeConsoleLines) {
  ControlClient c(port);
  const size_t from = mark();
  ASSERT_TRUE(c.send("\nStopping Server\r\n\x01\xfe" + S + "{}" + E));
  EXPECT_EQ(c.reply(), MISSING_OP);
  EXPECT_TRUE(saw(R"(b'\nStopping Server\r\n\x01\xfe\x02{}\x03')", from));
  for (size_t i = from; i < agent->line_count(); ++i) EXPECT_NE(agent->line(i), "Stopping Server");
}

// A connection that has had one reply is accepted for sure. Connecting faster than the agent
// accepts overflows its backlog of 5, and the kernel then delays the handshake by seconds.
std::unique_ptr<ControlClient> accepted_client(uint16_t port) {
  auto c = std::make_unique<ControlClient>(port);
  if (!c->request("{}") || c->reply(10s) != MISSING_OP) return nullptr;
  return c;
}

TEST_F(ControlServer, ManyConnectionsServedTogether) {
  std::vector<std::unique_ptr<ControlClient>> clients;
  for (int i = 0; i < 20; ++i) {
    clients.push_back(accepted_client(port));
    ASSERT_TRUE(clients.back());
  }
  for (auto& c : clients) ASSERT_TRUE(c->send(S + "{}" + E + S + R"({"op": "x"})" + E));
  for (auto& c : clients) {
    EXPECT_EQ(c->reply(), MISSING_OP);
    EXPECT_EQ(c->reply(), INVALID_OP);
  }
}

TEST_F(ControlServer, RepliesQueueWhileTheClientDoesNotRead) {
  // About 3 MB of replies, far more than the socket buffers hold: none may be lost.
  ControlClient c(port);
  constexpr int COUNT = 50000;
  std::string burst;
  for (int i = 0; i < COUNT; ++i) burst += S + "{}" + E;
  ASSERT_TRUE(c.send(burst));
  std::this_thread::sleep_for(300ms);
  int got = 0;
  while (got < COUNT) {
    const auto reply = c.reply(10s);
    if (!reply) break;
    ASSERT_EQ(*reply, MISSING_OP);
    ++got;
  }
  EXPECT_EQ(got, COUNT);
}

TEST_F(ControlServer, ClientThatNeverReadsIsDisconnectedPastTheQueueLimit) {
  ControlClient c(port);
  const int small = 4096;
  ::setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const size_t from = mark();
  // "[]" is the shortest request with a long reply (4 bytes in, 123 out): 150k of them queue far
  // more than 8 MiB.
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += S + "[]" + E;
  bool closed = false;
  for (int i = 0; i < 150 && !closed; ++i) closed = !c.send(burst);
  EXPECT_TRUE(agent->wait_line(
      [](const std::string& l) { return l.find("bytes of replies left unread") != std::string::npos; }, 60s, from));
  EXPECT_TRUE(c.closed_by_peer(10s));
  ControlClient other(port);
  ASSERT_TRUE(other.request("{}"));
  EXPECT_EQ(other.reply(), MISSING_OP);
}

TEST_F(ControlServer, OversizedFrameIsDroppedWithAnErrorReply) {
  ControlClient c(port);
  ASSERT_TRUE(c.send(S + std::string((1 << 20) + 10000, 'a')));
  EXPECT_EQ(
      c.reply(10s),
      R"({"status": "ERROR", "message": "Request too large", "detail": "A frame may hold at most 1048576 bytes; this one was dropped"})");
  // The rest of the oversized frame is skipped; the connection goes on.
  ASSERT_TRUE(c.send(std::string(5000, 'a') + E + S + "{}" + E));
  EXPECT_EQ(c.reply(), MISSING_OP);
}

TEST_F(ControlServer, ResetsAndHangUpsLeaveTheAgentServing) {
  {
    ControlClient c(port);
    ASSERT_TRUE(c.send(S + "{}" + E + S + "{\"op\""));
    c.reset();
  }
  {
    // Reset while replies are still queued for it.
    ControlClient c(port);
    std::string burst;
    for (int i = 0; i < 20000; ++i) burst += S + "{}" + E;
    ASSERT_TRUE(c.send(burst));
    c.reset();
  }
  {
    const size_t from = mark();
    ControlClient c(port);
    ASSERT_TRUE(c.send("x"));
    ::shutdown(c.fd, SHUT_WR);
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_TRUE(saw("b''", from));
  }
  ControlClient c(port);
  ASSERT_TRUE(c.request("{}"));
  EXPECT_EQ(c.reply(), MISSING_OP);
}

TEST_F(ControlServer, UrgentDataClosesOnlyThatConnection) {
  ControlClient bystander(port);
  ControlClient c(port);
  const size_t from = mark();
  ASSERT_EQ(::send(c.fd, "!", 1, MSG_OOB), 1);
  EXPECT_TRUE(agent->wait_line(
      [](const std::string& l) { return l.starts_with("handling exceptional condition for 127.0.0.1:"); }, 5s, from));
  EXPECT_TRUE(c.closed_by_peer());
  ASSERT_TRUE(bystander.request("{}"));
  EXPECT_EQ(bystander.reply(), MISSING_OP);
}

TEST_F(ControlServer, ConnectionsPastTheCapAreRefused) {
  std::vector<std::unique_ptr<ControlClient>> clients;
  int refused = 0;
  for (int i = 0; i < 520; ++i) {
    if (auto c = accepted_client(port)) clients.push_back(std::move(c));
    else ++refused;
  }
  EXPECT_EQ(clients.size(), 512u);
  EXPECT_EQ(refused, 8);
  clients.clear();
  // The agent may see the new connection in the same pass as the hang-ups that free the places,
  // and the listening socket comes first: a refused attempt is retried.
  std::unique_ptr<ControlClient> again;
  for (int i = 0; i < 100 && !again; ++i) {
    again = accepted_client(port);
    if (!again) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(again);
}

}  // namespace

namespace {

TEST_F(ControlServer, ClientToolPrintsOneReplyPerArgument) {
  const std::string cmd =
      std::string(CLIENT_BIN) + " -ip 127.0.0.1 -p " + std::to_string(port) + R"( '{}' '{"op": "x"}' '{"op"')";
  FILE* out = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(out);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
  const int status = ::pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "error replies exit with 3";
  EXPECT_EQ(
      text,
      MISSING_OP + "\n" + INVALID_OP + "\n" +
          R"x({"status": "ERROR", "msg": "Error parsing request", "detail": "Missing a colon after a name of object member. (at offset 5)"})x"
          "\n");
}

}  // namespace
