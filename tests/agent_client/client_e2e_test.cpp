// SPDX-License-Identifier: Apache-2.0
// The client binary against a running agent and the simulator: each subcommand in both output
// forms, and every exit status.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "loopback.h"
#include "sim_process.h"
#include "version.h"

namespace {

using namespace std::chrono_literals;

// A status of -1 means that the pipes could not be made or that the client did not exit by itself,
// for example after a signal. 127 comes from the child when execv fails.
struct ClientRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the client with `args`; its standard output is a pipe, so JSON is its default form.
ClientRun run_client(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // execv takes pointers to non-const characters but does not change them. The strings stay
    // owned by args, which the child has as its own copy, so the pointers are valid until the
    // exec.
    std::vector<char*> argv{const_cast<char*>(CLIENT_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(CLIENT_BIN, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's copies of the write ends are closed by now. While it held them, read would never
  // report the end of a stream, and the loop below would run into its time limit.
  ClientRun run;
  // Both streams are read in turn as data comes. Reading one to its end first could block the
  // client as soon as the pipe of the other was full.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  // The limit of 30000 ms holds for each poll, so it ends the loop after 30 s without output and
  // not after 30 s in total.
  for (int open = 2; open > 0 && ::poll(fds, 2, 30000) > 0;) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        texts[i]->append(buf, static_cast<size_t>(n));
        continue;
      }
      ::close(fds[i].fd);
      // poll skips entries with a negative descriptor, so a finished stream keeps its place in the
      // array, and i still selects the right text. Both the end of a stream and a read error lead
      // here.
      fds[i].fd = -1;
      --open;
    }
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return run;
}

// One simulator and one agent serve all tests of the suite, so the state of the points carries
// over from test to test. The start order matters: the simulator must be ready and the agent
// listening before the outstation is added.
class Client : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim = std::make_unique<sim_harness::SimProcess>(std::vector<std::string>{"--quiet"});
    ASSERT_TRUE(sim->wait_for("^ready "));
    const uint16_t control_port = test_support::free_port();
    port = std::to_string(control_port);
    agent = std::make_unique<test_support::ChildProcess>(AGENT_BIN,
                                                         std::vector<std::string>{"-ip", "127.0.0.1", "-p", port});
    // The agent opens its port some time after the process starts; a client run before that would
    // fail to connect.
    ASSERT_TRUE(test_support::wait_listening(control_port)) << "agent does not listen";
    const ClientRun added = run_client({"-p", port, "add", "127.0.0.1", std::to_string(sim->port(0)), "10", "1"});
    ASSERT_EQ(added.status, 0) << added.err;
    // The new outstation must get oid 1, because the tests address it by that number.
    ASSERT_EQ(added.out, R"({"params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(sim->port(0)) +
                             R"(, "outstation_addr": 10, "master_addr": 1, "oid": 1}})"
                             "\n");
  }
  static void TearDownTestSuite() {
    // The agent goes first, so its outstation is still there while it ends.
    agent.reset();
    sim.reset();
  }

  // The port goes before the other arguments, which leaves room for a test to begin with an option
  // such as --table before the subcommand.
  static ClientRun client(std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", port});
    return run_client(args);
  }

  // Waits until the outstation's values for a read have arrived in the agent.
  static void wait_present(std::vector<std::string> read_args) {
    // The loop searches for JSON text, so the form is fixed here. It makes up to 100 tries with
    // 100 ms between them. Running out is not reported; the checks of the calling test then fail
    // on the missing values.
    read_args.insert(read_args.begin(), "--json");
    for (int i = 0; i < 100 && client(read_args).out.find(R"("present": false)") != std::string::npos; ++i)
      std::this_thread::sleep_for(100ms);
  }

  static inline std::unique_ptr<sim_harness::SimProcess> sim;
  static inline std::unique_ptr<test_support::ChildProcess> agent;
  static inline std::string port;
};

TEST_F(Client, ReadsInBothForms) {
  wait_present({"read", "1", "ai", "2-3", "bi", "1"});
  const ClientRun table = client({"--table", "read", "1", "ai", "2-3", "bi", "1"});
  EXPECT_EQ(table.status, 0) << table.err;
  // Columns are as wide as their widest cell, with two spaces between them and no padding after
  // the last. The flags 129 are the online flag 1 plus the state bit 128.
  EXPECT_EQ(table.out,
            "KIND  INDEX  VALUE  FLAGS  PRESENT\n"
            "ai    2      102.5  1      true\n"
            "ai    3      103.5  1      true\n"
            "bi    1      true   129    true\n");
  // No output form is given, so the pipe makes it JSON. Counter 40 has no value: it is listed with
  // nulls and present false, and the read still exits with 0.
  const ClientRun json = client({"read", "1", "c", "5,40"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, R"({"params": {"c": {"5": {"value": 1005, "flags": 1, "present": true}, )"
                      R"("40": {"value": null, "flags": null, "present": false}}}})"
                      "\n");
}

TEST_F(Client, StatusHealthScanAndRawRequests) {
  const ClientRun status = client({"--table", "status"});
  EXPECT_EQ(status.status, 0);
  // Only the header and the count are compared, since the row of the outstation contains a port
  // that differs between runs.
  EXPECT_NE(status.out.find("Outstations Connected: 1\noid  IP Address  Port"), std::string::npos) << status.out;
  const ClientRun health = client({"--table", "health"});
  EXPECT_EQ(health.status, 0);
  EXPECT_TRUE(health.out.starts_with("oid  channel  online  data_age_s  integrity_age_s  iin")) << health.out;
  EXPECT_TRUE(client({"health", "1"}).out.starts_with(R"({"params": {"Outstations": {"1": {"oid": 1, "channel": )"));
  EXPECT_EQ(client({"--json", "scan", "1", "fast"}).out, R"({"params": {"scan_type": "scan_fast"}})"
                                                         "\n");
  // Today's raw form: one reply line per argument, an error reply among them gives 3.
  const ClientRun raw = client({R"({"op": "status"})", "{}"});
  EXPECT_EQ(raw.status, 3);
  // The first line is a status reply with changing contents, so only the end is compared. The
  // newline in front shows that the second reply has a line of its own.
  EXPECT_TRUE(
      raw.out.ends_with("\n"
                        R"({"status": "ERROR", "message": "Request error: missing op"})"
                        "\n"))
      << raw.out;
  EXPECT_EQ(client({"raw", R"({"op": "status"})"}).status, 0);
}

TEST_F(Client, WritesAndTheirExitStatus) {
  // The agent refuses to command a point it has not yet seen as online, so the write has to wait
  // for the first values.
  wait_present({"read", "1", "bo", "3"});
  const ClientRun done = client({"--table", "write", "1", "bo", "3=on"});
  EXPECT_EQ(done.status, 0) << done.out << done.err;
  EXPECT_EQ(done.out, "KIND  INDEX  RESULT   MESSAGE  DETAIL\nbo    3      SUCCESS\n");
  // The table is only the client's view; the simulator's own line shows that the command reached
  // the outstation.
  ASSERT_TRUE(sim->wait_for("kind=crob index=3"));
  // A point the outstation never reported is not commanded: the reply is a success, the exit 3.
  const ClientRun offline = client({"write", "1", "bo", "40=on"});
  EXPECT_EQ(offline.status, 3);
  EXPECT_NE(offline.out.find("Point not written"), std::string::npos) << offline.out;
}

TEST_F(Client, OperatesShowEachPointsResultAndExitZeroOnlyWhenAllSucceeded) {
  wait_present({"read", "1", "bo", "3"});
  const ClientRun done = client({"--table", "operate", "1", "bo", "3=off"});
  EXPECT_EQ(done.status, 0) << done.out << done.err;
  EXPECT_TRUE(done.out.starts_with("KIND  INDEX  RESULT   STATE    STATUS   MS")) << done.out;
  // The match stops before the last column, because the time in milliseconds changes from run to
  // run.
  EXPECT_NE(done.out.find("\nbo    3      SUCCESS  SUCCESS  SUCCESS  "), std::string::npos) << done.out;
  ASSERT_TRUE(sim->wait_for("func=DIRECT_OPERATE kind=crob index=3 code=LATCH_OFF"));
  // One point carried out, one never reported: the error envelope still lists both, and the exit is 3.
  const ClientRun partly = client({"--table", "operate", "1", "bo", "3=on", "40=on"});
  EXPECT_EQ(partly.status, 3);
  EXPECT_TRUE(partly.out.starts_with("ERROR: Operate Failed: 1 of 2 points not carried out\n")) << partly.out;
  // The point was never commanded, so it keeps the state INIT and the status UNDEFINED, with 0 ms
  // spent.
  EXPECT_NE(partly.out.find("\nbo    40     NOT_ONLINE  INIT     UNDEFINED  0"), std::string::npos) << partly.out;
}

TEST_F(Client, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_part;  // in standard error
  };
  const std::string closed_port = std::to_string(test_support::free_port());
  // 3 means the agent answered with an error, here because no outstation has oid 9. 2 means the
  // arguments were refused, and the usage text comes first in standard error. An empty err_part is
  // found in any text, so those rows check the status alone.
  const Case cases[] = {
      {{"read", "9", "ai", "0"}, 3, ""},
      {{"delete", "9"}, 3, ""},
      {{"health", "9"}, 3, ""},
      {{"--verbose", "status"}, 2, "unknown option --verbose"},
      {{"frobnicate"}, 2, "unknown subcommand 'frobnicate'"},
      {{"read", "1", "ai"}, 2, "pairs of KIND INDEXES"},
      {{"-t"}, 2, "option -t needs an argument"},
      {{"-t", "0", "status"}, 2, "option -t"},
      {{}, 2, "no subcommand given"},
  };
  for (const Case& c : cases) {
    const ClientRun r = client(c.args);
    // The last row has no arguments, so args[0] may not be read for it.
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]) << ": " << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    if (c.status == 2) {
      EXPECT_TRUE(r.err.starts_with("usage: dnp3-agent-client")) << r.err;
    }
  }
  // client() would put the agent's port in front, so this run names its own port, on which nothing
  // listens.
  const ClientRun refused = run_client({"-p", closed_port, "status"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot connect to 127.0.0.1 port " + closed_port), std::string::npos) << refused.err;
}

TEST(ClientAlone, NoReplyInTimeExitsWithOne) {
  // A listener that accepts and never answers.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // The port stays 0 from the initialiser, so bind picks a free one, and getsockname below reads
  // back which.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // No accept is needed: the system completes the connection from the backlog, so the client
  // connects, sends its request and then waits in vain.
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const auto started = std::chrono::steady_clock::now();
  const ClientRun r = run_client({"-p", std::to_string(ntohs(addr.sin_port)), "-t", "1", "status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dnp3-agent-client: no reply within 1 s\n");
  // The limit is well above the 1 s given with -t to allow for starting the process, yet low
  // enough to show that the wait ended by that option.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ::close(fd);
}

// These runs need no agent, so no port is given. The part with spaces around the 3 looks for the
// row of that exit status, not just for the digit somewhere in the text.
TEST(ClientAlone, HelpListsSubcommandsDefaultsAndExitStatuses) {
  const ClientRun help = run_client({"-h"});
  EXPECT_EQ(help.status, 0);
  for (const char* part :
       {"status", "health [OID]", "add HOST PORT OUTSTATION MASTER", "delete OID", "scan OID slow|fast|all",
        "read OID [--extended] KIND INDEXES", "write OID", "operate OID", "stop", "raw JSON", "configure OID K=V",
        "describe OID", "default 127.0.0.1", "default 10000", "default 60", "exit status", "  3  "})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  // The version is joined to its neighbours by the compiler, so DNP3_AGENT_VERSION must be a
  // string literal.
  EXPECT_EQ(run_client({"--version"}).out, "dnp3-agent-client " DNP3_AGENT_VERSION "\nLicense: Apache-2.0\n");
}

}  // namespace
