// SPDX-License-Identifier: Apache-2.0
// The "tls" channel of "add" against the agent binary and the simulator as a TLS outstation, with
// certificates made by openssl for the run: outstations restored from a state file in the agent's
// own form (one naming its files as the service's credentials, one checking a name the outstation's
// certificate does not carry, two sharing one TLS session), a key open to others and a shared link
// of other TLS settings refused at "add", and the state file rewritten with the channels.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "agent_with_sim.h"
#include "resident_memory.h"
#include "temp_file.h"
#include "test_pki.h"

namespace {

using test_support::slurp;

using namespace agent_e2e;

// The agent starts from a state file with five outstations, and the cases use them by oid: 1 is
// good, 2 expects another name, 3 and 4 share a link, 5 lacks its key. The simulator numbers its
// stations port by port, so 0 and 1 are addresses 10 and 11 on the first port, 2 and 3 the same on
// the second. The last case deletes oid 2, so cases that need it or count five must come before.
class Tls : public AgentWithSim {
 protected:
  static void SetUpTestSuite() {
    pki = std::make_unique<test_support::TestPki>();
    pki->make_cert("master", "ca", "");
    pki->make_cert("outstation", "ca", "IP:127.0.0.1");
    // Outstations 10 and 11 on each of two ports: the second port is the shared link's.
    sim = std::make_unique<sim_harness::SimProcess>(
        std::vector<std::string>{"--port-count", "2", "--outstations", "10,11", "--tls-cert", pki->cert("outstation"),
                                 "--tls-key", pki->key("outstation"), "--tls-ca", pki->cert("ca")});
    ASSERT_TRUE(sim->wait_for("^ready stations=4", 10s)) << sim->transcript();
    dir = std::make_unique<test_support::TempDir>("agent_tls");
    state = *dir / "registry.json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the agent starts. The layout is the agent's own, because the last case compares the
    // rewritten file with the same entries.
    std::ofstream(state) << R"({"next_oid": 6, "outstations": [)"
                         << "\n  " << entry(1, credential_channel()) << ",\n  " << entry(2, wrong_name_channel())
                         << ",\n  " << entry(3, shared_channel(), 1, 10) << ",\n  " << entry(4, shared_channel(), 1, 11)
                         << ",\n  " << entry(5, missing_key_channel()) << "\n]}\n";
    // What LoadCredential= gives the service: the folder holding the files by their names.
    ::setenv("CREDENTIALS_DIRECTORY", pki->dir().path().c_str(), 1);
    // The child takes its environment at start, so the variable can be cleared right afterwards
    // and does not reach the agents that a later case starts.
    start_agent({"-state", state});
    ::unsetenv("CREDENTIALS_DIRECTORY");
    // All five count as restored, including the one with the wrong name and the one without its
    // key: a channel that cannot work does not cost an outstation its place.
    ASSERT_TRUE(agent_wrote("Restored 5 outstations from " + state, 15s));
  }
  static void TearDownTestSuite() {
    // The agent goes first, while the folders with its state file and certificates still exist.
    stop();
    dir.reset();
    pki.reset();
  }

  static std::string credential_channel() {
    // Bare file names, looked up in the credentials folder. Members with default-like values such
    // as the null "crl_file" are spelled out, and in this order, because the text is compared
    // literally with "describe" and the state file.
    return R"({"type": "tls", "ca_file": "ca.pem", "cert_file": "master.pem", "key_file": "master.key", )"
           R"("server_name": "ipaddr", "crl_file": null, "renegotiate_s": 3600, "shared": false})";
  }
  // A key the credentials do not hold (renamed since it was added).
  static std::string missing_key_channel() {
    return R"({"type": "tls", "ca_file": "ca.pem", "cert_file": "master.pem", "key_file": "renamed.key", )"
           R"("server_name": "ipaddr", "crl_file": null, "renegotiate_s": 3600, "shared": false})";
  }
  static std::string wrong_name_channel(const std::string& key = "") {
    // Full paths, unlike the other channels. `key` lets a case swap in another key file; when
    // empty, the master's own key is used.
    return R"({"type": "tls", "ca_file": ")" + pki->cert("ca") + R"(", "cert_file": ")" + pki->cert("master") +
           R"(", "key_file": ")" + (key.empty() ? pki->key("master") : key) +
           R"(", "server_name": "elsewhere.test", "crl_file": null, "renegotiate_s": 60, "shared": false})";
  }
  // Another `renegotiate_s` is enough to make the TLS settings differ from those of the link
  // already open, which the refusal case uses with 60 against 3600.
  static std::string shared_channel(int renegotiate_s = 3600) {
    return R"({"type": "tls", "ca_file": "ca.pem", "cert_file": "master.pem", "key_file": "master.key", )"
           R"("server_name": "127.0.0.1", "crl_file": null, "renegotiate_s": )" +
           std::to_string(renegotiate_s) + R"(, "shared": true})";
  }
  // On the first port (station 0) or the second (`link` 1, station 2).
  static std::string entry(int oid, const std::string& channel, size_t link = 0, int outstation_addr = 10) {
    return R"({"oid": )" + std::to_string(oid) + R"(, "ipaddr": "127.0.0.1", "ipport": )" +
           std::to_string(sim->port(link * 2)) + R"(, "outstation_addr": )" + std::to_string(outstation_addr) +
           R"(, "master_addr": 1, "channel": )" + channel + "}";
  }
  static std::string add(const std::string& channel, size_t link = 0) {
    return R"({"op": "add", "params": {"ipaddr": "127.0.0.1", "ipport": )" + std::to_string(sim->port(link * 2)) +
           R"(, "outstation_addr": 10, "master_addr": 1, "channel": )" + channel + "}}";
  }
  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  static inline std::unique_ptr<test_support::TestPki> pki;
  static inline std::unique_ptr<test_support::TempDir> dir;
  static inline std::string state;
};

TEST_F(Tls, GoodPairIsOnlineWithDataAndACommand) {
  const std::string ai3 = R"({"op": "read", "oid": 1, "params": {"points": {"ai": {"3": 0}}}})";
  const std::string polled = R"({"params": {"ai": {"3": {"value": 103.5, "flags": 1, "present": true}}}})";
  EXPECT_EQ(ask_until(ai3, polled), polled) << sim->transcript();
  // The peer name is the one from the agent's certificate as the outstation saw it, so both sides
  // presented one.
  EXPECT_TRUE(sim->seen("^tls station=0 handshake version=TLSv1.3 .*peer=/CN=master")) << sim->transcript();
  EXPECT_EQ(ask(R"({"op": "write", "oid": 1, "params": {"points": {"bo": {"3": true}}}})", 15s),
            R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}}}})");
  EXPECT_TRUE(sim->wait_for("^command station=0 func=.*kind=crob index=3"));
  EXPECT_TRUE(contains(ask(R"({"op": "health", "oid": 1})"), R"("online": true)"));

  // Shown by the credentials' names, as sent; never a key's contents.
  const std::string described = ask(R"({"op": "describe", "oid": 1})");
  // The channel must come back word for word, with the bare names and not the paths they were
  // resolved to.
  EXPECT_TRUE(contains(described, R"("channel": )" + credential_channel() + R"(, "endpoint": "127.0.0.1:)"))
      << described;
  EXPECT_FALSE(contains(described, "PRIVATE KEY")) << described;
}

TEST_F(Tls, WrongNameIsNeverOnlineWithItsReason) {
  // This outstation is on the same port as the good one and uses the same certificate, key and CA,
  // so the expected name is the only thing that can keep it offline.
  const auto warned =
      agent->wait_line([](const std::string& l) { return contains(l, "WARN") && contains(l, "(name mismatch)"); }, 5s);
  EXPECT_TRUE(warned.has_value());
  const std::string health = ask(R"({"op": "health", "oid": 2})");
  EXPECT_TRUE(contains(health, R"("online": false)")) << health;
  EXPECT_TRUE(contains(ask(R"({"op": "describe", "oid": 2})"), R"("server_name": "elsewhere.test")"));
}

TEST_F(Tls, RestoredEntryWhoseKeyIsGoneStaysRegisteredAndTriesAgain) {
  const auto warned = agent->wait_line(
      [](const std::string& l) {
        // Oid 2 also causes warnings, so the line must name the missing key file as well to count
        // for oid 5.
        return contains(l, "WARN") && contains(l, "TLS files not loaded") && contains(l, "renamed.key");
      },
      5s);
  EXPECT_TRUE(warned.has_value());
  // A health reply for oid 5 shows that the entry is still registered, though it is not online.
  const std::string health = ask(R"({"op": "health", "oid": 5})");
  EXPECT_TRUE(contains(health, R"("online": false)")) << health;
}

TEST_F(Tls, SharedLinkServesTwoOutstationsOverOneSession) {
  // Station 3 is address 11 on the shared port. Its value is changed because both stations start
  // with 103.5, and data delivered to the wrong outstation would go unnoticed.
  sim->send("@3 set ai 3 211.5");
  ASSERT_TRUE(sim->wait_for("^ok set"));
  const auto ai3 = [](int oid) {
    return R"({"op": "read", "oid": )" + std::to_string(oid) + R"(, "params": {"points": {"ai": {"3": 0}}}})";
  };
  const auto value = [](const std::string& v) {
    return R"({"params": {"ai": {"3": {"value": )" + v + R"(, "flags": 1, "present": true}}}})";
  };
  EXPECT_EQ(ask_until(ai3(3), value("103.5")), value("103.5"));
  EXPECT_EQ(ask_until(ai3(4), value("211.5")), value("211.5"));
  // Both reads have succeeded by now, so any second handshake needed to serve them would already
  // be in the output.
  const auto lines = sim->lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("tls station=2 handshake "); }),
            1)
      << sim->transcript();
  EXPECT_FALSE(sim->seen("^connected station=3 ")) << "outstation 11 is reached on outstation 10's session";
}

TEST_F(Tls, KeyOpenToOthersAndSharedLinkOfOtherSettingsAreRefusedAtAdd) {
  const std::string loose = *dir / "loose.key";
  std::filesystem::copy_file(pki->key("master"), loose);
  // Mode 0644 lets the group and others read the key. The content is a copy of the good key, so
  // the mode alone is the reason for refusal.
  ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);
  // The first case fails on the key's mode. The second asks for the shared link on the second port
  // with 60 seconds where the open one has 3600.
  const std::pair<std::string, std::string> cases[] = {
      {add(wrong_name_channel(loose)), loose + ": mode 0644: group or others may read it (chmod 600)"},
      {add(shared_channel(60), 1),
       "channel: TLS settings differ from those of the shared link tls 127.0.0.1:" + std::to_string(sim->port(2))},
  };
  for (const auto& [request, detail] : cases) {
    const std::string reply = ask(request);
    EXPECT_TRUE(reply.starts_with(R"({"status": "ERROR", "message": "Add Failed", "detail": ")")) << reply;
    EXPECT_TRUE(contains(reply, detail)) << reply;
  }
  // Still the five from the state file, so the refused adds left nothing behind. The count
  // includes outstations that are registered but offline, such as 2 and 5.
  EXPECT_TRUE(contains(ask(R"({"op": "status"})"), R"("Outstations Connected": 5)"));
}

TEST_F(Tls, FilesThatWouldBlockTheAgentAreRefusedAtAddWhileOthersAreServed) {
  const std::string fifo = *dir / "fifo.pem";
  const std::string fifo_key = *dir / "fifo.key";
  // Opening a FIFO to read blocks until someone opens it to write, and nobody does here. Mode 0600
  // keeps the key from being refused for its permissions instead of its type.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fifo_key.c_str(), 0600), 0);
  const std::string ca = pki->cert("ca"), cert = pki->cert("master"), key = pki->key("master");
  const auto channel = [](const std::string& ca_file, const std::string& cert_file, const std::string& key_file) {
    return R"({"type": "tls", "ca_file": ")" + ca_file + R"(", "cert_file": ")" + cert_file + R"(", "key_file": ")" +
           key_file + R"(", "server_name": "ipaddr", "renegotiate_s": 60})";
  };
  struct Case {
    std::string channel;
    std::string detail;
  };
  // Each case puts one bad file into an otherwise good channel, and the detail must name its role
  // and path. /dev/zero would never end, and files under /proc pass as regular ones, so they need
  // a check of their own.
  const Case cases[] = {
      {channel(fifo, cert, key), "cannot read CA file " + fifo + ": not a regular file (a FIFO)"},
      {channel(ca, fifo, key), "cannot read certificate file " + fifo + ": not a regular file (a FIFO)"},
      {channel(ca, cert, fifo_key), "cannot read private key file " + fifo_key + ": not a regular file (a FIFO)"},
      {channel("/dev/zero", cert, key), "cannot read CA file /dev/zero: not a regular file (a character device)"},
      {channel(dir->path().string(), cert, key),
       "cannot read CA file " + dir->path().string() + ": not a regular file (a folder)"},
      {channel("/proc/self/status", cert, key),
       "cannot read CA file /proc/self/status: a file of the kernel (/proc or /sys), not a stored one"},
  };
  // Taken against one measurement made before the cases; an agent that kept on reading /dev/zero
  // would soon go past 8 MiB.
  const long BOUND_KIB = test_support::resident_bound_kib(8 * 1024);
  const long before = test_support::resident_kib(agent->pid);
  // A second connection, so that its status does not queue behind the add on the first.
  test_support::ControlClient other(control_port);
  for (const Case& c : cases) {
    // The add goes first; the other client's status, asked right behind it, is answered at once.
    ASSERT_TRUE(client->request(add(c.channel)));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(other.request(R"({"op": "status"})"));
    const auto status = other.reply(2s);
    ASSERT_TRUE(status) << c.detail;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << c.detail;
    // The reply has to be taken in each round, or the next add on this connection would be matched
    // with the previous answer.
    const auto reply = client->reply(2s);
    ASSERT_TRUE(reply) << c.detail;
    EXPECT_TRUE(reply->starts_with(R"({"status": "ERROR", "message": "Add Failed", "detail": ")")) << *reply;
    EXPECT_TRUE(contains(*reply, c.detail)) << *reply;
    EXPECT_LT(test_support::resident_kib(agent->pid) - before, BOUND_KIB) << c.detail;
  }
}

TEST_F(Tls, EventsAndStateNamingOneFileOrLockAreRefusedAtStart) {
  const std::string other_dir = *dir / "linked";
  std::filesystem::create_directory(other_dir);
  const std::string fresh = *dir / "fresh.json";
  // The link leads back to the test's own folder, so dir-link/fresh.json is the state file under a
  // second path.
  std::filesystem::create_directory_symlink(dir->path(), *dir / "dir-link");
  std::filesystem::create_symlink(fresh, other_dir + "/to-fresh");
  // An events file named "lock-link" has "lock-link.lock" as its lock, and this link makes that
  // the state file's lock. The two files differ but their locks are one.
  std::filesystem::create_symlink(fresh + ".lock", other_dir + "/lock-link.lock");
  struct Case {
    std::string events;
    std::string state;
    std::string error;
  };
  const std::string same = "argument -events: FILE must not be the -state FILE";
  // Comparing the path texts would find none of these equal. They need relative paths resolved,
  // links followed in folders and in the last part, even to a file that does not exist, and the
  // lock names checked too.
  const Case cases[] = {
      {"./" + std::filesystem::relative(fresh).string(), fresh, same},
      {*dir / "dir-link/fresh.json", fresh, same},
      {other_dir + "/to-fresh", fresh, same},  // the file does not exist yet: the link dangles
      {other_dir + "/lock-link", fresh, same + " or its lock"},
      {fresh + ".lock", fresh, same + " or its lock"},
  };
  for (const Case& c : cases) {
    test_support::ChildProcess agent_run(
        AGENT_BIN,
        {"-ip", "127.0.0.1", "-p", std::to_string(test_support::free_port()), "-state", c.state, "-events", c.events});
    // The agent must end by itself with status 2, its answer to a bad argument, instead of
    // starting to serve.
    EXPECT_EQ(agent_run.wait_exit(), 2) << c.events;
    EXPECT_TRUE(contains(agent_run.error_text(), "dnp3-agent: error: " + c.error + "\n")) << agent_run.error_text();
  }
  // The refusal comes before the state file is created.
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

// Last: the file the agent rewrites is the form it restored from.
TEST_F(Tls, StateFileKeepsTheChannelAsRestored) {
  // A link planted where the rewrite makes its temporary file is removed, never written through.
  const std::string victim = *dir / "victim";
  std::ofstream(victim) << "untouched\n";
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  // The planted link has the name of the temporary file. Writing through it would change the
  // victim's text, which is checked after the rewrite, and so is its mode.
  std::filesystem::create_symlink(victim, state + ".tmp");
  // Deleting an outstation is what makes the agent rewrite the state file.
  EXPECT_EQ(ask(R"({"op": "delete", "oid": 2, "params": {}})"), R"({"params": {"result": "Outstation Deleted"}})");
  EXPECT_EQ(slurp(victim), "untouched\n");
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Had the planted link been renamed into place, the state file would now be a link to the
  // victim.
  EXPECT_FALSE(std::filesystem::is_symlink(state));
  // symlink_status() looks at the link itself, so even a dangling one left behind would be found.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(state + ".tmp")));
  const std::string text = slurp(state);
  // Entry 2 is gone and the others keep their order and exact text. Only the end is compared,
  // which leaves the part before "outstations" open.
  EXPECT_TRUE(text.ends_with(R"(, "outstations": [)"
                             "\n  " +
                             entry(1, credential_channel()) + ",\n  " + entry(3, shared_channel(), 1, 10) + ",\n  " +
                             entry(4, shared_channel(), 1, 11) + ",\n  " + entry(5, missing_key_channel()) + "\n]}\n"))
      << text;
}

}  // namespace
