// SPDX-License-Identifier: Apache-2.0
// The master over TLS against the simulator over loopback, with certificates made by openssl for
// the run: a good pair online with data and commands; an expired, revoked or foreign certificate
// or a wrong name never online, its reason in a WARN line and its attempts paced; keys renewed
// while data flows; key files open to others refused at creation.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <stdexcept>

#include "e2e_fixture.h"
#include "test_pki.h"

namespace dnp3::e2e {
namespace {

// Every log line of the manager, for the WARN reasons.
class LogRecorder final : public ILogHandler {
 public:
  // Each line starts with the level's text, then a space, then the message, so patterns anchored
  // with ^WARN or ^INFO select by level. The lock is needed because the manager can log from its
  // own thread while a test reads.
  void Log(const LogEntry& entry) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(LogFlagToString(entry.flag)) + " " + std::string(entry.message));
  }
  // Returns copies, so a result stays valid while logging goes on. The search matches anywhere in
  // a line unless the pattern anchors itself.
  std::vector<std::string> matching(const std::string& pattern) const {
    const std::regex re(pattern);
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(out),
                 [&](const auto& l) { return std::regex_search(l, re); });
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Looks through all the tasks recorded so far, so it holds at once if the poll has already
// succeeded, and an earlier failed attempt does not spoil a later success.
bool integrity_done(Recorder& r) {
  return r.wait([&] {
    return std::any_of(r.tasks.begin(), r.tasks.end(), [](const TaskInfo& t) {
      return t.type == MasterTaskType::STARTUP_INTEGRITY_POLL && t.result == TaskCompletion::SUCCESS;
    });
  });
}

// A manager with one TLS channel and one master (master 1, outstation 10).
struct TlsRig {
  // The master is added but left disabled: each test calls Enable() itself, which leaves room to
  // add a scan first.
  TlsRig(uint16_t port, const TLSConfig& tls, MasterStackConfig config = MasterRig::fast_config())
      : recorder(std::make_shared<Recorder>()),
        log(std::make_shared<LogRecorder>()),
        manager(std::make_unique<DNP3Manager>(1, log)) {
    channel = manager->AddTLSClient("tls", levels::NORMAL, MasterRig::fast_retry(), "127.0.0.1", "0.0.0.0", port, tls,
                                    std::make_shared<Listener>(recorder));
    master = channel->AddMaster("master", std::make_shared<Handler>(recorder), std::make_shared<Application>(recorder),
                                config);
  }
  // Searches the history of states rather than the latest one, so a channel that opened and closed
  // again still counts.
  bool ever_open() {
    return recorder->read(
        [&] { return std::count(recorder->states.begin(), recorder->states.end(), ChannelState::OPEN) > 0; });
  }

  // Declaration order matters: the manager is constructed with log, so log must be initialised
  // first. Destruction runs in reverse, releasing the manager before this rig's references to the
  // log and the recorder.
  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<LogRecorder> log;
  std::unique_ptr<DNP3Manager> manager;
  std::shared_ptr<IChannel> channel;
  std::shared_ptr<IMaster> master;
};

// The certificates and simulator processes are made once and shared by the whole suite. Tests
// therefore keep to different ports of the good simulator (0, 1 and 2), whose transcript lines
// carry the matching station number. A new test on a port already in use could match another
// test's lines.
class TlsE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki = new test_support::TestPki();
    pki->make_cert("master", "ca", "");
    pki->make_cert("foreign-master", "other-ca", "");
    pki->make_cert("outstation", "ca", "IP:127.0.0.1");
    // Same CA and same address as the outstation's certificate, so expiry is the one thing left to
    // refuse.
    pki->make_cert("expired", "ca", "IP:127.0.0.1", -1);
    // The order of the two revocations matters: this list is taken before the outstation's
    // certificate is revoked and so still lets it pass, while the next one refuses it. Swapped,
    // the good pair would fail.
    crl_without_outstation = pki->revoke("expired", "ca");
    crl_with_outstation = pki->revoke("outstation", "ca");
    good = start_sim("outstation", {"--port-count", "3"});
    expired = start_sim("expired");
    // Held to TLS 1.2 because TLS 1.3 has no renegotiation; the key renewal test needs a peer for
    // each method.
    tls12 = start_sim("outstation", {"--tls-version", "1.2"});
  }
  static void TearDownTestSuite() {
    // The simulators go before the PKI whose files they were started with. Pointers still null
    // after an incomplete set-up are harmless to delete.
    for (auto* sim : {good, expired, tls12}) delete sim;
    delete pki;
  }

  // The caller owns the returned process. A simulator that is not ready in time only records a
  // test failure; the pointer is still returned, so the tear-down can delete it.
  static sim_harness::SimProcess* start_sim(const std::string& cert, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--tls-cert",   pki->cert(cert), "--tls-key",
                                  pki->key(cert), "--tls-ca",      pki->cert("ca")};
    args.insert(args.end(), more.begin(), more.end());
    auto* sim = new sim_harness::SimProcess(args);
    EXPECT_TRUE(sim->wait_for("^ready", 10000ms)) << sim->transcript();
    return sim;
  }

  // A configuration that should be accepted by default. Tests change one setting at a time, so a
  // refusal can be traced to that setting. The CA stays "ca" whatever certificate is named, so
  // "foreign-master" trusts the outstation but is not trusted by it.
  static TLSConfig master_tls(const std::string& cert = "master") {
    TLSConfig tls;
    tls.caFile = pki->cert("ca");
    tls.certFile = pki->cert(cert);
    tls.keyFile = pki->key(cert);
    return tls;
  }

  static test_support::TestPki* pki;
  static std::string crl_without_outstation;
  static std::string crl_with_outstation;
  static sim_harness::SimProcess* good;
  static sim_harness::SimProcess* expired;
  static sim_harness::SimProcess* tls12;
};

test_support::TestPki* TlsE2E::pki = nullptr;
std::string TlsE2E::crl_without_outstation;
std::string TlsE2E::crl_with_outstation;
sim_harness::SimProcess* TlsE2E::good = nullptr;
sim_harness::SimProcess* TlsE2E::expired = nullptr;
sim_harness::SimProcess* TlsE2E::tls12 = nullptr;

TEST_F(TlsE2E, GoodPairIsOnlineWithDataAndCommands) {
  auto tls = master_tls();
  tls.crlFile = crl_without_outstation;  // revocation checked, and passed
  TlsRig rig(good->port(0), tls);
  rig.master->Enable();
  ASSERT_TRUE(integrity_done(*rig.recorder)) << good->transcript();
  ASSERT_TRUE(
      good->wait_for("^tls station=0 handshake version=TLSv1.3 cipher=TLS_AES_(128|256)_GCM_SHA(256|384) "
                     "peer=/CN=master"));
  rig.recorder->read([&] { EXPECT_DOUBLE_EQ(rig.recorder->analogs.at(3).value, 103.5); });
  EXPECT_EQ(rig.log->matching("^INFO +TLS session: TLSv1.3, TLS_AES_").size(), 1u);

  // Shared with the callback, because a failed ASSERT leaves the test body at once and a late
  // result must not write to a destroyed local.
  auto out = std::make_shared<CommandOutcome>();
  rig.master->DirectOperate(ControlRelayOutputBlock(ControlCode::LATCH_ON), 3,
                            [r = rig.recorder, out](const ICommandTaskResult& result) {
                              // Written through the recorder so that the wait below, which goes
                              // through the same recorder, can observe the change.
                              r->update([&] {
                                out->summary = result.summary;
                                out->called = true;
                              });
                            });
  ASSERT_TRUE(rig.recorder->wait([&] { return out->called; }, 5000ms));
  rig.recorder->read([&] { EXPECT_EQ(out->summary, TaskCompletion::SUCCESS); });
  EXPECT_TRUE(good->wait_for("^command station=0 func=DIRECT_OPERATE kind=crob index=3 code=LATCH_ON"));
  rig.master->Shutdown();
}

// All bad cases at once, so their paced attempts share one wait.
TEST_F(TlsE2E, BadCertificateCaOrNameIsNeverOnlineWithItsReasonAndPacedAttempts) {
  struct Case {
    const char* what;
    sim_harness::SimProcess* sim;
    TLSConfig tls;
    // A regular expression fragment, later placed behind "^WARN .*"; literal parentheses are
    // therefore escaped.
    const char* warn;
    // Under TLS 1.3 the master's handshake ends before the outstation has judged its certificate:
    // its refusal comes as an alert on the first read, so the channel opens for that moment.
    bool opens_briefly = false;
  };
  auto unknown_ca = master_tls();
  unknown_ca.caFile = pki->cert("other-ca");
  auto revoked = master_tls();
  revoked.crlFile = crl_with_outstation;
  auto wrong_name = master_tls();
  wrong_name.serverName = "elsewhere.test";
  std::vector<Case> cases{
      {"expired", expired, master_tls(), "\\(expired\\): certificate has expired"},
      {"unknown CA", good, unknown_ca, "\\(unknown CA\\): "},
      {"revoked", good, revoked, "\\(revoked\\): certificate revoked"},
      {"name mismatch", good, wrong_name, "\\(name mismatch\\): (IP address|hostname) mismatch"},
      {"master of another CA", good, master_tls("foreign-master"), "Connection closed: .*alert unknown ca", true},
  };
  std::vector<std::unique_ptr<TlsRig>> rigs;
  for (auto& c : cases) {
    // Cases against the good simulator use its port 2, so their refusals show up as station=2 and
    // stay apart from the other tests' connections.
    rigs.push_back(std::make_unique<TlsRig>(c.sim->port(c.sim == good ? 2 : 0), c.tls));
    rigs.back()->master->Enable();
  }
  // The retry waits 50, 100, 200, 200 ... ms: about 8 attempts in 1.5 s, never dozens.
  std::this_thread::sleep_for(1500ms);
  for (size_t i = 0; i < cases.size(); ++i) {
    auto& rig = *rigs[i];
    // Taken before Shutdown(), so it describes a master that is still trying to connect.
    const auto stats = rig.master->GetStatistics();
    rig.master->Shutdown();
    EXPECT_FALSE(stats.online) << cases[i].what;
    EXPECT_FALSE(stats.lastFragment) << cases[i].what;
    EXPECT_TRUE(cases[i].opens_briefly || !rig.ever_open()) << cases[i].what;
    const auto warns = rig.log->matching(std::string("^WARN .*(") + cases[i].warn + ")");
    // At least two warnings prove that the channel retried. Ignoring handshake time, attempts at
    // 0, 50, 150, 350 and so on to 1350 ms make nine, so twelve leaves some slack yet still
    // catches unpaced retries.
    EXPECT_GE(warns.size(), 2u) << cases[i].what << "\n" << testing::PrintToString(rig.log->matching("^WARN"));
    EXPECT_LE(warns.size(), 12u) << cases[i].what;
    rig.recorder->read([&] { EXPECT_TRUE(rig.recorder->tasks.empty()) << cases[i].what; });
  }
  EXPECT_TRUE(good->seen("^tls station=2 failed reason=.*certificate"));
}

TEST_F(TlsE2E, KeysAreRenewedWhileDataFlows) {
  for (auto* sim : {good, tls12}) {
    const bool tls13 = sim == good;
    auto tls = master_tls();
    // Three times the scan period below, so polls are in progress around the renewals.
    tls.renegotiate = TimeDuration::Milliseconds(300);
    TlsRig rig(sim->port(tls13 ? 1 : 0), tls);
    auto scan = rig.master->AddClassScan(ClassField::AllClasses(), TimeDuration::Milliseconds(100));
    rig.master->Enable();
    ASSERT_TRUE(integrity_done(*rig.recorder)) << sim->transcript();
    const std::string renewed = tls13 ? "key-update" : "renegotiation";
    const std::string station = tls13 ? "1" : "0";
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(sim->wait_for("^tls station=" + station + " " + renewed)) << sim->transcript();
    // Polls still answered after the renewals, on the same connection.
    const auto scans = [&] { return rig.recorder->read([&] { return rig.recorder->tasks.size(); }); };
    // Counted after the renewals were seen, so the three further tasks must have finished later
    // than that.
    const auto before = scans();
    ASSERT_TRUE(rig.recorder->wait([&] { return rig.recorder->tasks.size() >= before + 3; }, 3000ms));
    rig.recorder->read([&] {
      for (const auto& t : rig.recorder->tasks) EXPECT_EQ(t.result, TaskCompletion::SUCCESS) << renewed;
      // The exact history is compared: a reconnect would append more states, so this shows that
      // the renewals kept the one connection.
      EXPECT_EQ(rig.recorder->states, (std::vector<ChannelState>{ChannelState::OPENING, ChannelState::OPEN}));
    });
    EXPECT_GE(rig.log->matching(tls13 ? "^INFO +TLS key update" : "^INFO +TLS renegotiation").size(), 2u);
    rig.master->Shutdown();
  }
}

TEST_F(TlsE2E, CreationRefusesKeysOpenToOthersAndUnreadableFiles) {
  const std::string loose = pki->dir() / "loose.key";
  // A copy of a working key, so only its mode can be at fault, and the original that other tests
  // use keeps its permissions.
  std::filesystem::copy_file(pki->key("master"), loose);
  ::chmod(loose.c_str(), 0644);
  auto open_key = master_tls();
  open_key.keyFile = loose;
  auto wrong_key = master_tls();
  // A readable key with proper permissions that belongs to a different certificate, so the pair
  // check itself must refuse it.
  wrong_key.keyFile = pki->key("outstation");
  auto no_ca = master_tls();
  no_ca.caFile = pki->dir() / "missing.pem";
  auto no_crl = master_tls();
  no_crl.crlFile = pki->dir() / "missing.crl";
  const std::vector<std::pair<TLSConfig, std::string>> cases{
      {open_key, "private key file refused .*loose.key: mode 0644: group or others may read it"},
      {wrong_key, "private key file .*outstation.key: key values mismatch"},
      {no_ca, "cannot read CA file .*missing.pem"},
      {no_crl, "cannot read CRL file .*missing.crl"},
  };
  DNP3Manager manager(1, nullptr);
  for (const auto& [tls, message] : cases) {
    try {
      // Every case is expected to throw here, before any master exists, so nothing needs to listen
      // on the port.
      manager.AddTLSClient("tls", levels::NORMAL, ChannelRetry{}, "127.0.0.1", "0.0.0.0", 20000, tls, nullptr);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const std::invalid_argument& e) {
      // The message must name the offending file as well as the reason.
      EXPECT_TRUE(std::regex_search(e.what(), std::regex(message))) << e.what();
    }
  }
}

}  // namespace
}  // namespace dnp3::e2e
