// SPDX-License-Identifier: Apache-2.0
// The master as TCP server on the manager's worker thread, with the test playing the outstations
// over loopback sockets and sending the first bytes they sent in dialin.pcap: each connection goes
// to the master its first frame names and that frame is answered; a silent caller is probed; an
// unknown outstation, a caller outside the networks and one that never identifies itself are
// closed and reported; a newer connection replaces the older; a line shares one connection.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "hex.h"
#include "link/frame_parser.h"
#include "loopback.h"
#include "test_pki.h"

namespace dnp3::e2e {
namespace {

using test_support::hex;
using test_support::to_hex;

// An outstation's end of a connection: sends bytes, collects the master's frames.
class Caller {
 public:
  explicit Caller(uint16_t port) : fd_(test_support::connect_loopback(port)) {}
  ~Caller() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  void send(const std::string& bytes_hex) {
    const auto bytes = hex(bytes_hex);
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until a frame satisfies `pred` (true) or the master closes or the time runs out (false).
  template <class Pred>
  bool wait_frame(Pred pred, std::chrono::milliseconds timeout = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (size_t i = 0;; ++i) {
      for (; i < frames.size(); ++i)
        if (pred(frames[i])) return true;
      if (closed || !pump(end)) return false;
      --i;
    }
  }
  bool got(const std::string& frame_hex, std::chrono::milliseconds timeout = 5000ms) {
    return wait_frame([&](const Seen& f) { return f.bytes == frame_hex; }, timeout);
  }
  // An application fragment (transport header stripped) for `dest`.
  bool got_apdu(uint16_t dest, const std::string& apdu_hex, std::chrono::milliseconds timeout = 5000ms) {
    return wait_frame([&](const Seen& f) { return f.dest == dest && f.apdu == apdu_hex; }, timeout);
  }
  // Whether the master closes the connection within `timeout`.
  bool closed_by_master(std::chrono::milliseconds timeout = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!closed && pump(end)) {
    }
    return closed;
  }

  struct Seen {
    std::string bytes;
    uint16_t dest;
    std::string apdu;
  };
  std::vector<Seen> frames;
  bool closed = false;

 private:
  bool pump(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    uint8_t buffer[1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed = true;
      return true;
    }
    parser_.feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), [&](const link::Frame& f) {
      frames.push_back({to_hex(link::encode_frame(f.header, f.user_data)), f.header.dest,
                        f.user_data.empty() ? "" : to_hex(f.user_data.subspan(1))});
    });
    return true;
  }
  int fd_;
  link::FrameParser parser_;
};

class Reports final : public IListenerHandler, public Recorder {
 public:
  void OnDialIn(const DialInReport& report) override {
    update([&] { all.push_back(report); });
  }
  bool wait_outcome(DialInOutcome outcome, std::chrono::milliseconds timeout = 5000ms) {
    return wait(
        [&] { return std::any_of(all.begin(), all.end(), [&](const auto& r) { return r.outcome == outcome; }); },
        timeout);
  }
  std::vector<DialInReport> all;
};

// DISABLE_UNSOLICITED classes 1-3 at seq 0, the master's first request in the capture.
constexpr const char* DISABLE_UNSOL = "C0 15 3C 02 06 3C 03 06 3C 04 06";
// READ classes 1, 2, 3 and 0, without the application control byte.
constexpr const char* INTEGRITY_POLL = "01 3C 02 06 3C 03 06 3C 04 06 3C 01 06";
constexpr const char* NULL_UNSOL_10 = "05 64 0A 44 01 00 0A 00 6E 25 C0 F0 82 80 00 6B 7D";
constexpr const char* KEEPALIVE_11 = "05 64 05 49 01 00 0B 00 95 30";
constexpr const char* NULL_UNSOL_12 = "05 64 0A 44 01 00 0C 00 41 09 C0 F0 82 80 00 6B 7D";

// A listener on a free loopback port; outstations are registered per test.
class DialInE2E : public ::testing::Test {
 protected:
  void SetUp() override { listen(TimeDuration::Seconds(30)); }

  void listen(TimeDuration timeout) {
    ListenerConfig config;
    config.port = 0;
    config.listenTimeout = timeout;
    listener = manager.AddListener("listener", levels::NORMAL, config, reports);
  }

  struct Station {
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<IChannel> channel;
    std::shared_ptr<IMaster> master;
  };
  Station& add(uint16_t outstation, DialInSettings settings = {}) {
    auto& s = stations.emplace_back();
    s.channel = listener->AddDialIn("dialin" + std::to_string(outstation), levels::NORMAL, settings,
                                    std::make_shared<Listener>(s.recorder));
    auto config = MasterRig::fast_config();
    config.link.RemoteAddr = outstation;
    s.master = s.channel->AddMaster("m" + std::to_string(outstation), std::make_shared<Handler>(s.recorder),
                                    std::make_shared<Application>(s.recorder), config);
    s.master->Enable();
    return s;
  }
  static bool opened(Recorder& r, int times = 1) {
    return r.wait([&] { return std::count(r.states.begin(), r.states.end(), ChannelState::OPEN) >= times; });
  }

  DNP3Manager manager{1, nullptr};
  std::shared_ptr<Reports> reports = std::make_shared<Reports>();
  std::shared_ptr<IListener> listener;
  std::deque<Station> stations;
};

TEST_F(DialInE2E, EachCallerGoesToTheOutstationItsFirstFrameNamesAndThatFrameIsAnswered) {
  auto& ten = add(10);
  auto& eleven = add(11);
  Caller c1(listener->Port());
  Caller c2(listener->Port());
  ASSERT_TRUE(c1.connected() && c2.connected());
  c1.send(NULL_UNSOL_10);
  c2.send(KEEPALIVE_11);
  // Outstation 10's null unsolicited response is confirmed, and its start-up begins.
  EXPECT_TRUE(c1.got_apdu(10, "D0 00"));
  EXPECT_TRUE(c1.got_apdu(10, DISABLE_UNSOL));
  // Outstation 11's keep-alive gets the capture's LINK_STATUS, byte for byte.
  EXPECT_TRUE(c2.got("05 64 05 8B 0B 00 01 00 A0 6E"));
  EXPECT_TRUE(c2.got_apdu(11, DISABLE_UNSOL));
  EXPECT_TRUE(opened(*ten.recorder));
  EXPECT_TRUE(opened(*eleven.recorder));
  // Nothing for one outstation went over the other's connection.
  for (const auto& f : c1.frames) EXPECT_EQ(f.dest, 10) << f.bytes;
  for (const auto& f : c2.frames) EXPECT_EQ(f.dest, 11) << f.bytes;
  reports->read([&] {
    ASSERT_EQ(reports->all.size(), 2u);
    for (const auto& r : reports->all) {
      EXPECT_EQ(r.outcome, DialInOutcome::MATCHED);
      EXPECT_EQ(r.peer, "127.0.0.1");
    }
  });
}

TEST_F(DialInE2E, ASilentCallerIsProbedForEachWaitingOutstationAndMatchedByItsAnswer) {
  add(14);
  auto& fifteen = add(15);
  Caller silent(listener->Port());
  ASSERT_TRUE(silent.connected());
  const auto probe_to = [](uint16_t dest) {
    return to_hex(link::encode_frame(link::LinkHeader::request_link_status(true, dest, 1), {}));
  };
  // Both waiting outstations are asked, one after the other, the first after two seconds.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(silent.wait_frame([](const auto& f) { return f.bytes.rfind("05 64 05 C9", 0) == 0; }, 4000ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
  ASSERT_TRUE(silent.got(probe_to(14), 3000ms));
  ASSERT_TRUE(silent.got(probe_to(15), 3000ms));
  // Outstation 15 answers LINK_STATUS (DIR = 0, PRM = 0).
  silent.send(to_hex(link::encode_frame(link::LinkHeader::link_status(false, 1, 15), {})));
  EXPECT_TRUE(silent.got_apdu(15, DISABLE_UNSOL));
  EXPECT_TRUE(opened(*fifteen.recorder));
}

TEST_F(DialInE2E, UnknownOutstationsAndCallersOutsideTheNetworksAreClosedAndReported) {
  add(10);
  DialInSettings elsewhere;
  elsewhere.from = {"10.0.0.0/8"};
  auto& thirteen = add(13, elsewhere);

  Caller unknown(listener->Port());
  unknown.send(NULL_UNSOL_12);
  EXPECT_TRUE(unknown.closed_by_master());
  // Outstation 13's keep-alive, from loopback, outside its 10.0.0.0/8.
  Caller outside(listener->Port());
  outside.send(to_hex(link::encode_frame(link::LinkHeader::request_link_status(false, 1, 13), {})));
  EXPECT_TRUE(outside.closed_by_master());
  EXPECT_TRUE(outside.frames.empty());
  ASSERT_TRUE(reports->wait([&] { return reports->all.size() >= 2; }));
  reports->read([&] {
    const auto& unmatched = reports->all[0];
    EXPECT_EQ(unmatched.outcome, DialInOutcome::UNMATCHED);
    EXPECT_EQ(unmatched.seen, (std::vector<std::pair<uint16_t, uint16_t>>{{12, 1}}));
    EXPECT_NE(unmatched.reason.find("no outstation registered"), std::string::npos) << unmatched.reason;
    const auto refused = std::find_if(reports->all.begin(), reports->all.end(),
                                      [](const auto& r) { return r.outcome == DialInOutcome::REFUSED; });
    ASSERT_NE(refused, reports->all.end());
    EXPECT_EQ(refused->seen, (std::vector<std::pair<uint16_t, uint16_t>>{{13, 1}}));
    EXPECT_NE(refused->reason.find("outside"), std::string::npos) << refused->reason;
  });
  thirteen.recorder->read([&] {
    EXPECT_EQ(std::count(thirteen.recorder->states.begin(), thirteen.recorder->states.end(), ChannelState::OPEN), 0);
  });
}

TEST_F(DialInE2E, ACallerThatNeverIdentifiesItselfIsClosedAfterTheListenTimeout) {
  listen(TimeDuration::Milliseconds(500));
  Caller quiet(listener->Port());
  ASSERT_TRUE(quiet.connected());
  EXPECT_TRUE(quiet.closed_by_master(3000ms));
  ASSERT_TRUE(reports->wait_outcome(DialInOutcome::UNMATCHED));
  reports->read([&] { EXPECT_TRUE(reports->all.back().seen.empty()); });
}

TEST_F(DialInE2E, ANewerConnectionReplacesTheOlderAndTheStartUpRunsAgain) {
  auto& ten = add(10);
  Caller c1(listener->Port());
  c1.send(NULL_UNSOL_10);
  ASSERT_TRUE(c1.got_apdu(10, DISABLE_UNSOL));
  Caller c5(listener->Port());
  c5.send(NULL_UNSOL_10);
  EXPECT_TRUE(c1.closed_by_master());
  // The start-up again from the new connection's first fragment: the integrity poll at any seq.
  EXPECT_TRUE(c5.wait_frame([](const auto& f) { return f.apdu.size() > 3 && f.apdu.substr(3) == INTEGRITY_POLL; }));
  EXPECT_TRUE(opened(*ten.recorder, 2));
}

TEST_F(DialInE2E, OutstationsOnOneLineShareTheConnectionTheFirstOfThemMatches) {
  DialInSettings line;
  line.line = "feeder-7";
  auto& twenty = add(20, line);
  auto& twentyone = add(21, line);
  EXPECT_EQ(twenty.channel, twentyone.channel);
  Caller terminal(listener->Port());
  terminal.send(to_hex(link::encode_frame(link::LinkHeader::request_link_status(false, 1, 21), {})));
  EXPECT_TRUE(terminal.got_apdu(20, DISABLE_UNSOL));
  EXPECT_TRUE(terminal.got_apdu(21, DISABLE_UNSOL));
  line.from = {"10.0.0.0/8"};
  EXPECT_THROW(listener->AddDialIn("other", levels::NORMAL, line, nullptr), std::invalid_argument);
}

TEST_F(DialInE2E, ShuttingTheMasterDownClosesItsConnection) {
  auto& ten = add(10);
  Caller c1(listener->Port());
  c1.send(NULL_UNSOL_10);
  ASSERT_TRUE(c1.got_apdu(10, DISABLE_UNSOL));
  ten.master->Shutdown();
  ten.master.reset();
  ten.channel.reset();
  EXPECT_TRUE(c1.closed_by_master());
}

}  // namespace
}  // namespace dnp3::e2e

namespace dnp3::e2e {
namespace {

bool polled(Recorder& r, size_t count = 1) {
  return r.wait(
      [&] {
        return static_cast<size_t>(std::count_if(r.tasks.begin(), r.tasks.end(), [](const TaskInfo& t) {
                 return t.type == MasterTaskType::STARTUP_INTEGRITY_POLL && t.result == TaskCompletion::SUCCESS;
               })) >= count;
      },
      10000ms);
}

// The simulator dialling in: over TLS with the outstation's name in its certificate (or another
// name), silent until probed, and leaving a connection dead to dial again.
class DialInSimE2E : public DialInE2E {
 protected:
  static void SetUpTestSuite() {
    pki = new test_support::TestPki();
    pki->make_cert("master", "ca", "DNS:master.test");
    pki->make_cert("rtu30", "ca", "DNS:rtu-30.test");
  }
  static void TearDownTestSuite() {
    delete pki;
    pki = nullptr;
  }
  static DialInSettings tls_settings(const std::string& peer_name) {
    DialInSettings settings;
    TLSConfig tls;
    tls.caFile = pki->cert("ca");
    tls.certFile = pki->cert("master");
    tls.keyFile = pki->key("master");
    tls.serverName = peer_name;
    settings.tls = tls;
    return settings;
  }
  std::vector<std::string> dial_args(uint16_t address, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--dial", "127.0.0.1:" + std::to_string(listener->Port()), "--local-address",
                                  std::to_string(address)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::vector<std::string> tls_args() const {
    return {"--tls-cert", pki->cert("rtu30"), "--tls-key", pki->key("rtu30"), "--tls-ca", pki->cert("ca")};
  }
  static test_support::TestPki* pki;
};
test_support::TestPki* DialInSimE2E::pki = nullptr;

TEST_F(DialInSimE2E, PlainAndTlsOutstationsOnOneListenerArePolledAndAWrongCertificateNameIsRefused) {
  auto& ten = add(10);
  auto& thirty = add(30, tls_settings("rtu-30.test"));
  auto& thirtyone = add(31, tls_settings("rtu-31.test"));
  sim_harness::SimProcess plain(dial_args(10));
  sim_harness::SimProcess tls(dial_args(30, tls_args()));
  EXPECT_TRUE(polled(*ten.recorder)) << plain.transcript();
  EXPECT_TRUE(polled(*thirty.recorder)) << tls.transcript();
  // The certificate names rtu-30.test, not the rtu-31.test outstation 31 must carry.
  sim_harness::SimProcess impostor(dial_args(31, tls_args()));
  ASSERT_TRUE(reports->wait_outcome(DialInOutcome::REFUSED)) << impostor.transcript();
  reports->read([&] {
    const auto refused = std::find_if(reports->all.begin(), reports->all.end(),
                                      [](const auto& r) { return r.outcome == DialInOutcome::REFUSED; });
    EXPECT_NE(refused->reason.find("rtu-31.test"), std::string::npos) << refused->reason;
  });
  thirtyone.recorder->read([&] { EXPECT_TRUE(thirtyone.recorder->tasks.empty()); });
}

TEST_F(DialInSimE2E, ASilentStartIsFoundByTheProbeAndADeadConnectionIsReplacedByTheNextCall) {
  auto& twelve = add(12);
  auto& thirteen = add(13);
  sim_harness::SimProcess silent(dial_args(12, {"--silent-start"}));
  sim_harness::SimProcess dropping(dial_args(13, {"--drop-after", "3"}));
  ASSERT_TRUE(silent.wait_for("^link station=0 func=REQUEST_LINK_STATUS", 5000ms)) << silent.transcript();
  EXPECT_TRUE(polled(*twelve.recorder)) << silent.transcript();
  EXPECT_TRUE(polled(*thirteen.recorder)) << dropping.transcript();
  // Three seconds in, outstation 13 leaves its connection open and dead and calls again: the
  // newer connection replaces it, and its null unsolicited response (no restart this time) is
  // confirmed there.
  ASSERT_TRUE(dropping.wait_for("^disconnected station=0 .*drop-after", 8000ms)) << dropping.transcript();
  ASSERT_TRUE(dropping.wait_for("^connected station=0", 3000ms)) << dropping.transcript();
  EXPECT_TRUE(dropping.wait_for("^confirm station=0 seq=1 uns=1", 3000ms)) << dropping.transcript();
  EXPECT_TRUE(opened(*thirteen.recorder, 2));
}

}  // namespace
}  // namespace dnp3::e2e
