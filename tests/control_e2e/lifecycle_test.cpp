// SPDX-License-Identifier: Apache-2.0
// Start-up, exit statuses and "stop", each against an agent of its own.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "control_client.h"
#include "loopback.h"
#include "temp_file.h"

namespace {

using namespace std::chrono_literals;
using AgentProcess = test_support::ChildProcess;
using test_support::ControlClient;
using test_support::free_port;

// These bytes frame a request by hand. Tests use them when a single send must carry more than one
// frame.
const std::string S = "\x02";
const std::string E = "\x03";
// The exact reply to "{}", compared as a whole string, so its spacing counts. A "{}" round trip is
// the cheapest proof that the agent is serving.
const std::string MISSING_OP = R"({"status": "ERROR", "message": "Request error: missing op"})";

// Connects once the agent listens (it binds, then starts listening a moment later).
std::unique_ptr<ControlClient> connect_when_listening(uint16_t port) {
  // The result is null when no connection was made, so callers assert on the pointer before they
  // use it.
  auto client = std::make_unique<ControlClient>(port, 2s);
  return client->connected ? std::move(client) : nullptr;
}

// One run of the agent that must end by itself. args must not be empty, because its last element
// labels the failure messages.
struct CommandLineCase {
  std::vector<std::string> args;
  int status;
  std::string on_stderr;  // a part of the error stream; empty: nothing is expected there
  bool starting_up;       // whether the "starting up" line comes first
};

TEST(Lifecycle, CommandLineAndStartUpFailures) {
  const std::string port = std::to_string(free_port());
  // A port already taken by a listening socket cannot be bound.
  test_support::LoopbackListener busy;
  // Status 2 means the arguments could not be parsed, and no "starting up" line appears. Status 1
  // means they parsed but the start failed after that line. So "-p abc" gives 2, while "-p 70000"
  // is a valid integer and gives 1 later on.
  const CommandLineCase cases[] = {
      {{"-ip", "127.0.0.1", "-p", "abc"}, 2, "argument -p: invalid int value: 'abc'", false},
      {{"-ip", "127.0.0.1", "-p"}, 2, "argument -p: expected one argument", false},
      {{"-ip", "127.0.0.1", "-p", port, "-x"}, 2, "unrecognized arguments: -x", false},
      {{"-ip", "127.0.0.1", "-p", port, "-log", "debug"},
       2,
       "argument -log: invalid choice: 'debug' (choose from 'all', 'quiet')",
       false},
      {{"-ip", "127.0.0.1", "-p", port, "-state"}, 2, "argument -state: expected one argument", false},
      {{"-ip", "127.0.0.1"}, 1, "no port given (-p)\nusage: ", true},
      {{"-p", port}, 1, "no address given (-ip)\nusage: ", true},
      {{"-log", "quiet"}, 1, "no address given (-ip), no port given (-p)\nusage: ", true},
      {{"-ip", "127.0.0.1", "-p", port, "-log-format", "xml"},
       2,
       "argument -log-format: invalid choice: 'xml' (choose from 'text', 'json')",
       false},
      {{"-ip", "127.0.0.1", "-p", std::to_string(busy.port())}, 1, "cannot bind", true},
      // Two dashes name the same options, a value glued on with '='; options never bundle.
      {{"--ip", "127.0.0.1", "--port=" + std::to_string(busy.port()), "--log", "quiet"}, 1, "cannot bind", true},
      {{"--ip", "127.0.0.1", "--port", "abc"}, 2, "argument -p: invalid int value: 'abc'", false},
      {{"--ip=127.0.0.1", "-p", port, "--log-format=xml"}, 2, "argument -log-format: invalid choice: 'xml'", false},
      {{"-ip", "127.0.0.1", "-p", port, "--concurrent=yes"},
       2,
       "argument -concurrent: ignored explicit argument 'yes'",
       false},
      {{"-ip", "127.0.0.1", "-p" + port}, 2, "unrecognized arguments: -p" + port, false},
      {{"-ip", "127.0.0.1", "-p", port, "--state"}, 2, "argument -state: expected one argument", false},
      {{"-ip", "127.0.0.1", "-p", "70000"}, 1, "port", true},
      {{"-ip", "no.such.host.invalid", "-p", port}, 1, "cannot resolve", true},
  };
  for (const CommandLineCase& tc : cases) {
    AgentProcess agent(AGENT_BIN, tc.args);
    const std::string what = tc.args.back();
    // wait_exit yields an empty optional while the agent still runs. That equals no status, so a
    // hanging agent fails here too.
    ASSERT_EQ(agent.wait_exit(), tc.status) << what;
    const std::string err = agent.error_text();
    EXPECT_NE(err.find(tc.on_stderr), std::string::npos) << what << ": " << err;
    if (tc.status == 2) {
      // Only the beginning is compared: the usage line must come first, and the error message
      // checked above follows it.
      EXPECT_TRUE(err.starts_with("usage: dnp3-agent [-h] [-ip IP] [-p P] [-state FILE] [-log LEVEL] [-concurrent]\n"))
          << err;
    }
    // Looked for in every row, so an argument error that wrongly announces a start fails as well.
    const bool started =
        agent.wait_line([](const std::string& l) { return l.starts_with("starting up on "); }, 2s).has_value();
    EXPECT_EQ(started, tc.starting_up) << what;
    // No row gives a usable address beyond loopback, so the warning must not show up in any of
    // them.
    EXPECT_FALSE(agent.wait_line([](const std::string& l) { return l.starts_with("WARN: the control port"); }, 0s))
        << what;
  }
}

TEST(Lifecycle, AControlAddressBeyondLoopbackIsWarnedOf) {
  // The port is taken, so the agent warns and then fails to bind: nothing listens beyond loopback.
  test_support::LoopbackListener busy;
  // The listener is declared before the agent and so destroyed after it, which keeps the port
  // taken for the agent's whole life.
  AgentProcess agent(AGENT_BIN, {"-ip", "0.0.0.0", "-p", std::to_string(busy.port())});
  ASSERT_EQ(agent.wait_exit(), 1);
  EXPECT_TRUE(
      agent.wait_line("WARN: the control port on 0.0.0.0 has no authentication; anyone who can reach it can "
                      "operate outputs",
                      2s));
}

TEST(Lifecycle, HelpNamesTheOptions) {
  AgentProcess agent(AGENT_BIN, {"-h"});
  // Asking for help is a success, unlike the argument errors, which exit with 2.
  ASSERT_EQ(agent.wait_exit(), 0);
  EXPECT_TRUE(agent.wait_line("  -ip IP      IP Address of the Server", 2s));
  EXPECT_TRUE(agent.wait_line("  -p P        Port on which the server listens", 2s));
  EXPECT_TRUE(agent.wait_line("  -state FILE Keep the outstation registry in FILE and restore it at start", 2s));
  EXPECT_TRUE(agent.wait_line("  -log LEVEL  Console lines: all (default) or quiet", 2s));
}

TEST(Lifecycle, AStateFileThatCannotBeUsedStopsTheStartAndStaysAsItWas) {
  const test_support::TempDir dir("lifecycle-state");
  const std::filesystem::path& folder = dir.path();
  // The entry is valid by itself, so each fault below comes from the text around it.
  const std::string entry =
      R"({"oid": 1, "ipaddr": "127.0.0.1", "ipport": 20000, "outstation_addr": 10, "master_addr": 1})";
  // The first text lacks its closing "]}". In the second, next_oid must be greater than every oid
  // in use: oid 1 with next_oid 1 is refused, while next_oid 2 would do. The third has a member
  // the format does not know.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"next_oid\": 2, \"outstations\": [" + entry, "not JSON"},
      {"{\"next_oid\": 1, \"outstations\": [" + entry + "]}", "outstations entry 1: oid 1 is not below next_oid 1"},
      {"{\"next_oid\": 2, \"outstations\": [], \"owner\": \"me\"}", "unknown member \"owner\""},
  };
  int n = 0;
  for (const auto& [text, fault] : cases) {
    const std::string file = folder / ("state" + std::to_string(++n) + ".json");
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the agent starts.
    std::ofstream(file) << text;
    AgentProcess agent(AGENT_BIN, {"-ip", "127.0.0.1", "-p", std::to_string(free_port()), "-state", file});
    ASSERT_EQ(agent.wait_exit(), 1) << text;
    // The same reason is expected twice: in a console line after "Error: ", and somewhere in the
    // error stream.
    const std::string why = "state file " + file + ": " + fault;
    EXPECT_TRUE(agent.wait_line([&](const std::string& l) { return l.starts_with("Error: " + why); }, 2s)) << why;
    EXPECT_NE(agent.error_text().find(why), std::string::npos) << why;
    std::ifstream in(file);
    // The agent must not repair, truncate or rewrite a file it refused, so the content is compared
    // byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
  // A folder where the file should be: it cannot be read. (One inside the test's folder, so that the
  // lock made beside it goes with the test's folder.)
  const std::filesystem::path a_folder = folder / "a-folder";
  std::filesystem::create_directory(a_folder);
  AgentProcess agent(AGENT_BIN, {"-ip", "127.0.0.1", "-p", std::to_string(free_port()), "-state", a_folder.string()});
  ASSERT_EQ(agent.wait_exit(), 1);
  EXPECT_NE(agent.error_text().find("state file " + a_folder.string() + ": cannot read it: Is a directory"),
            std::string::npos);
}

TEST(Lifecycle, PortZeroSaysWhichPortItGotAndSigintStopsCleanly) {
  // Port 0 lets the system choose a free port, so the test has to learn the number from the
  // agent's output.
  AgentProcess agent(AGENT_BIN, {"-ip", "127.0.0.1", "-p", "0"});
  const auto at = agent.wait_line([](const std::string& l) { return l.starts_with("listening on 127.0.0.1 port "); });
  ASSERT_TRUE(at);
  // wait_line gives the index of the matching line. Cutting off the prefix leaves the number for
  // stoi.
  const int port = std::stoi(agent.line(*at).substr(std::string("listening on 127.0.0.1 port ").size()));
  // The line just before shows the port as requested, still 0, and not the one assigned.
  EXPECT_EQ(agent.line(*at - 1), "starting up on 127.0.0.1 port 0");
  auto c = connect_when_listening(port);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->request("{}"));
  EXPECT_EQ(c->reply(), MISSING_OP);
  ::kill(agent.pid, SIGINT);
  EXPECT_EQ(agent.wait_exit(2s), 0);
  EXPECT_TRUE(agent.wait_line("Stopping Server", 1s));
}

TEST(Lifecycle, StopAnswersAfterThreeSecondsThenExitsWithZero) {
  const uint16_t port = free_port();
  AgentProcess agent(AGENT_BIN, {"-ip", "127.0.0.1", "-p", std::to_string(port)});
  auto a = connect_when_listening(port);
  ASSERT_TRUE(a);
  // The full round trip on b proves that the agent has accepted this connection before "stop" is
  // sent on the other one.
  auto b = std::make_unique<ControlClient>(port);
  ASSERT_TRUE(b->request("{}"));
  ASSERT_EQ(b->reply(), MISSING_OP);

  // Taken before the send, so the measured time cannot come out shorter than the agent's real
  // wait.
  const auto asked = std::chrono::steady_clock::now();
  // A frame behind "stop" in the same read is still answered.
  ASSERT_TRUE(a->send(S + R"({"op": "stop"})" + E + S + "{}" + E));
  // Holds b's next request back until the stop is under way; sent earlier, it could be answered
  // normally.
  ASSERT_TRUE(agent.wait_line("Stopping Server"));
  // Asked during the wait, on another connection: never served.
  ASSERT_TRUE(b->request("{}"));
  EXPECT_EQ(a->reply(), R"({"status": "SUCCESS"})");
  const auto waited = std::chrono::steady_clock::now() - asked;
  // The lower limit leaves 100 ms of tolerance below three seconds; the upper one allows for a
  // slow machine.
  EXPECT_GE(waited, 2900ms);
  EXPECT_LT(waited, 6s);
  // Replies keep the order of the frames: first the delayed answer to "stop", then the one to
  // "{}".
  EXPECT_EQ(a->reply(), MISSING_OP);

  EXPECT_EQ(agent.wait_exit(), 0);
  EXPECT_EQ(b->reply(1s), std::nullopt);
  // With the process gone nothing listens on the port, so a new connection is refused.
  EXPECT_FALSE(ControlClient(port).connected);
}

TEST(Lifecycle, ClosedStandardOutputDoesNotEndTheAgent) {
  const uint16_t port = free_port();
  AgentProcess agent(AGENT_BIN, {"-ip", "127.0.0.1", "-p", std::to_string(port)}, /*keep_stdout=*/false);
  auto c = connect_when_listening(port);
  ASSERT_TRUE(c);
  // Several rounds show that the agent keeps serving, not just that it survives its first output.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c->request("{}"));
    EXPECT_EQ(c->reply(), MISSING_OP);
  }
  // An empty result is the success here: after another 100 ms the agent has still not exited.
  EXPECT_EQ(agent.wait_exit(100ms), std::nullopt);
}

}  // namespace

namespace {

// A stop signal ends the restore's settling wait at once: the agent does not finish the restore.
TEST(Lifecycle, StopSignalDuringTheRestoreWaitExitsAtOnce) {
  test_support::TempDir folder("lifecycle");
  const std::filesystem::path state = folder.path() / "registry.json";
  // A valid registry with one outstation. Its port is merely a free one where the test starts no
  // listener.
  std::ofstream(state) << R"({"next_oid": 2, "outstations": [{"oid": 1, "ipaddr": "127.0.0.1", "ipport": )"
                       << free_port() << R"(, "outstation_addr": 10, "master_addr": 1}]})";
  AgentProcess agent(AGENT_BIN, {"-ip", "127.0.0.1", "-p", std::to_string(free_port()), "-state", state.string()});
  // This line shows that the restore has begun; the pause after it lets the agent get into the
  // settling wait before the signal.
  ASSERT_TRUE(agent.wait_line("AppChannelListener"));
  std::this_thread::sleep_for(500ms);
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(agent.pid, SIGTERM);
  EXPECT_EQ(agent.wait_exit(2s), 0);
  // Stricter than the 2 s allowed for the exit, so that sitting out a longer wait does not pass.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
  EXPECT_TRUE(agent.wait_line("Stopping Server", 1s));
  // Without a "Restored" line, the agent left the wait early and did not complete the restore
  // first.
  EXPECT_FALSE(agent.wait_line([](const std::string& l) { return l.starts_with("Restored "); }, 0ms).has_value());
}

// The service manager's datagram socket, as NOTIFY_SOCKET names it.
class NotifySocket {
 public:
  // Construct it before starting the agent: datagrams then queue in the socket until receive reads
  // them. A failed bind is only recorded, so check bound().
  explicit NotifySocket(const std::filesystem::path& path) : path_(path) {
    // Close-on-exec keeps the agent started later from inheriting this descriptor.
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and the last byte is left alone, so the name stays terminated. The path has
    // to fit in sun_path.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  bool bound() const { return bound_; }
  // Waits for a datagram holding `text`; the ones before it are passed over.
  bool receive(const std::string& text, std::chrono::milliseconds timeout) {
    // Datagrams passed over are gone for good, so ask for messages in the order the agent sends
    // them.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      // Polling in slices of 100 ms brings the loop back to the deadline check; a call can overrun
      // its timeout by about one slice.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // A datagram arrives whole in one recv, so the text is never split across two reads.
      if (n > 0 && std::string(buf, static_cast<size_t>(n)).find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(Lifecycle, ServiceManagerHearsReadyWatchdogAndStoppingInBothModes) {
  for (const bool concurrent : {false, true}) {
    SCOPED_TRACE(concurrent ? "-concurrent" : "default mode");
    test_support::TempDir folder("lifecycle");
    // Declared after the folder, so the socket is closed before the folder is destroyed.
    NotifySocket notify(folder.path() / "notify");
    ASSERT_TRUE(notify.bound());
    const uint16_t port = free_port();
    std::vector<std::string> args{"-ip", "127.0.0.1", "-p", std::to_string(port)};
    if (concurrent) args.push_back("-concurrent");
    // A watchdog of 200 ms: a beat every 100 ms.
    AgentProcess agent(AGENT_BIN, args, true,
                       {"NOTIFY_SOCKET=" + (folder.path() / "notify").string(), "WATCHDOG_USEC=200000"});
    ASSERT_TRUE(notify.receive("READY=1", 5s));
    EXPECT_TRUE(connect_when_listening(port));
    // Each call consumes one datagram, so two calls need two separate beats. At one every 100 ms,
    // both fit easily in their second.
    EXPECT_TRUE(notify.receive("WATCHDOG=1", 1s));
    EXPECT_TRUE(notify.receive("WATCHDOG=1", 1s));
    ::kill(agent.pid, SIGTERM);
    // Beats still queued from before the signal are skipped on the way to this message.
    EXPECT_TRUE(notify.receive("STOPPING=1", 2s));
    EXPECT_EQ(agent.wait_exit(2s), 0);
  }
}

}  // namespace
