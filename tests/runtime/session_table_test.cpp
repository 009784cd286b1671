// SPDX-License-Identifier: Apache-2.0
// The master session against misbehaving outstations, as tables: each row is a moment (the clock
// runs to it, then the outstation's bytes arrive) and what the master did by then: what it sent,
// when its scan is due next, what it delivered and logged.
#include <gtest/gtest.h>

#include <cstdio>

#include "session_fixture.h"

namespace dnp3::session_test {
namespace {

// Plays scripted traffic against a complete master session in fake time and compares the result
// after every row. A scenario gets its own harness with one class-read scan; for each row the
// timers run first, then the row's input is fed, then the sends are rendered back to text and
// compared. The session, its sequence numbers and the delivery count live on from row to row, so
// rows must stay in time order and a changed row can shift the expected values of those after it.
constexpr Millis ANY = -1;  // column not checked

// The sends are compared in every row, so an empty out asserts silence; the columns after it are
// skipped at their defaults.
struct Row {
  Millis at;
  // What arrives: an outstation APDU, one fragment in one frame; "seg <hex>": one transport
  // segment, header byte first; "fcb0 <hex>" / "fcb1 <hex>": a segment in a confirmed link frame
  // with that FCB; "link <function>": a link frame without data; "demand": the user demands the
  // scan; "up": the link comes up again.
  std::string in;
  // What the master sent meanwhile, " | " between sends: APDUs as hex, link frames by function,
  // "DROP" when it dropped the connection.
  std::string out;
  Millis scan = ANY;          // when the scan is due next; NEVER: only on demand
  int delivered = -1;         // fragments delivered to the measurement handler so far
  const char* log = nullptr;  // a text one of the row's log lines contains
};

// A null configure keeps the quiet settings. With a period of NEVER the scan stays idle until
// demanded, which leaves the line to the traffic under test.
struct Scenario {
  const char* name;
  std::function<void(MasterStackConfig&)> configure;
  ClassField scan_classes;
  Millis scan_period;
  std::vector<Row> rows;
};

// The format must take exactly one integer. Only the low four bits of seq are printed, as
// application sequence numbers wrap at 16: read_class1(10) starts with "CA", and 16 would give
// "C0" again.
std::string apdu(const char* format, int seq) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, seq & 0xF);
  return buf;
}
std::string read_all(int seq) { return apdu("C%X 01 3C 02 06 3C 03 06 3C 04 06 3C 01 06", seq); }
std::string read_class1(int seq) { return apdu("C%X 01 3C 02 06", seq); }
std::string clear_restart(int seq) { return apdu("C%X 02 50 01 00 07 07 00", seq); }
std::string disable_unsol(int seq) { return apdu("C%X 15 3C 02 06 3C 03 06 3C 04 06", seq); }
std::string enable_unsol(int seq) { return apdu("C%X 14 3C 02 06 3C 03 06 3C 04 06", seq); }
std::string confirm(int seq) { return apdu("C%X 00", seq); }
// A final response fragment without objects.
std::string rsp(int seq, const std::string& iin) { return apdu("C%X 81 ", seq) + iin; }

MasterStackConfig quiet_config() {
  auto config = capture_config();  // 2 s response timeout, 5 s retry doubling to 60 s
  config.master.disableUnsolOnStartup = false;
  config.master.startupIntegrityClassMask = ClassField::None();
  config.master.unsolClassMask = ClassField::None();
  return config;
}

// Each send gets its own parser. Segments lose their transport byte and are joined into one APDU,
// which is added last, so link frames in the same send are listed before it whatever their order.
std::string render(const std::vector<std::string>& sends) {
  std::string out;
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : " | ") + part; };
  for (const auto& frames_hex : sends) {
    link::FrameParser parser;
    std::vector<uint8_t> apdu;
    parser.feed(hex(frames_hex), [&](const link::Frame& f) {
      if (f.user_data.empty()) add(link::LinkFunctionToString(f.header.function()));
      else apdu.insert(apdu.end(), f.user_data.begin() + 1, f.user_data.end());
    });
    if (!apdu.empty()) add(to_hex(apdu));
  }
  return out;
}

// Only a plain APDU uses and advances transport_seq; "seg" and "fcb" rows bring their own
// transport byte. The counter may overflow: 256 is a multiple of the 64 transport sequence
// numbers, so the sequence runs on unbroken.
void feed(SessionHarness& h, MasterTask& scan, const std::string& in, Millis now, uint8_t& transport_seq) {
  if (in.empty()) return;
  if (in == "demand") return h.session.demand(scan, now);
  if (in == "up") return h.session.on_link_up(now);
  const auto space = in.find(' ');
  const std::string word = in.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : in.substr(space + 1);
  std::vector<uint8_t> frame;
  if (word == "seg") {
    frame = link::encode_frame(link::LinkHeader::unconfirmed_user_data(false, 1, 10), hex(rest));
  } else if (word == "fcb0" || word == "fcb1") {
    frame = link::encode_frame(link::LinkHeader::confirmed_user_data(false, word == "fcb1", 1, 10), hex(rest));
  } else if (word == "link") {
    // Any other function name produces a link status frame.
    const auto header = rest == "PRI_RESET_LINK_STATES" ? link::LinkHeader::reset_link_states(false, 1, 10)
                                                        : link::LinkHeader::link_status(false, 1, 10);
    frame = link::encode_frame(header, {});
  } else {
    return h.rx(outstation_frame(in, transport_seq++), now);
  }
  h.rx(to_hex(frame), now);
}

void run(const Scenario& scenario) {
  SCOPED_TRACE(scenario.name);
  auto config = quiet_config();
  if (scenario.configure) scenario.configure(config);
  SessionHarness h(config);
  auto scan = make_class_read_task(scenario.scan_classes, TaskConfig::Default());
  scan->period = scenario.scan_period;
  h.session.add_recurring(scan, 0);
  // A drop happens while the timers run, before the row's time is reached, so the session is told
  // the harness clock's time.
  h.out.on_drop = [&] { h.session.on_link_down(h.clock); };
  h.session.on_link_up(0);
  uint8_t transport_seq = 0;
  for (const auto& row : scenario.rows) {
    SCOPED_TRACE(testing::Message() << "row at " << row.at << ", in: " << row.in);
    // Taken before the clock moves, so lines logged by timers count for this row too.
    const size_t logged = h.log->lines.size();
    const int drops = h.out.drops;
    // Timers due exactly at the row's time fire before its input arrives, so an answer placed on
    // the timeout comes too late.
    h.advance(row.at);
    feed(h, *scan, row.in, row.at, transport_seq);
    std::string sent = render(h.out.take());
    // DROP is put last, even if something was sent after the drop.
    if (h.out.drops != drops) sent += sent.empty() ? "DROP" : " | DROP";
    EXPECT_EQ(sent, row.out);
    if (row.scan != ANY) {
      EXPECT_EQ(scan->due, row.scan);
    }
    if (row.delivered >= 0) {
      EXPECT_EQ(h.soe->starts, row.delivered);
    }
    if (row.log) {
      const bool found = std::any_of(h.log->lines.begin() + static_cast<std::ptrdiff_t>(logged), h.log->lines.end(),
                                     [&](const std::string& line) { return line.find(row.log) != std::string::npos; });
      EXPECT_TRUE(found) << "no log line with: " << row.log;
    }
  }
}

const auto INTEGRITY = [](MasterStackConfig& c) { c.master.startupIntegrityClassMask = ClassField::AllClasses(); };
const ClassField CLASS1(ClassField::CLASS_1);

TEST(MasterSessionTable, ScansKeepRunningThroughBadAndMissingResponses) {
  // Failure at 100 gives 5100; success at 5200 gives 5200 + 10000 = 15200 and resets the backoff,
  // so the timeout at 17200 waits 5 s again and the one at 24200 waits 10 s. The empty response at
  // 5200 is confirmed but not counted as delivered.
  run({"a response that fails to parse is neither delivered nor confirmed; failures retry with backoff",
       nullptr,
       ClassField::AllClasses(),
       10000,
       {
           {0, "", read_all(0)},
           {100, "E0 81 00 00 1E 01 00 00 05", "", 5100, 0, "g30v1"},
           {5100, "", read_all(1)},
           {5200, "E1 81 00 00", confirm(1), 15200},
           {15200, "", read_all(2)},
           {17200, "", "", 22200, 0, "Timeout waiting for response"},
           {22200, "", read_all(3)},
           {24200, "", "", 34200},
           {34200, "", read_all(4)},
           {34300, "C4 81 00 00 1E 01 00 00 00 01 2A 00 00 00", "", 44300, 1},
       }});
}

TEST(MasterSessionTable, IndicationsThatStaySetArePaced) {
  // The poll answered at 10 returns at 5010, the clear-restart answered at 20 at 5020; their next
  // waits double, giving 5020 + 10000 = 15020 and 5030 + 10000 = 15030. The scan due at 4030 waits
  // until the window closes at 5000, then runs 4 s after each answer.
  run({"IIN1.7 never clears: clear-restart and integrity poll back off from 5 s, scans keep their period",
       INTEGRITY,
       CLASS1,
       4000,
       {
           {0, "", read_all(0)},
           {10, rsp(0, "80 00"), clear_restart(1)},
           {20, rsp(1, "80 00"), read_class1(2)},
           {30, rsp(2, "80 00"), "", 4030},
           // Within one retry period of link-up the waiting clear-restart still ranks the scan behind it.
           {4030, "", ""},
           {5000, "", read_class1(3)},
           {5005, rsp(3, "80 00"), "", 9005},
           {5010, "", read_all(4)},
           {5020, rsp(4, "80 00"), clear_restart(5)},
           {5030, rsp(5, "80 00"), "", 9005},
           {9005, "", read_class1(6)},
           {9015, rsp(6, "80 00"), "", 13015},
           {13015, "", read_class1(7)},
           {13025, rsp(7, "80 00"), "", 17025},
           {15020, "", read_all(8)},
           {15030, rsp(8, "80 00"), clear_restart(9)},
           {15040, rsp(9, "80 00"), "", 17025},
           {17025, "", read_class1(10)},
           {17035, rsp(10, "00 00"), "", 21035},
       }});
  // The poll succeeded, so its pending repeat at 10 + 5000 = 5010 does not hold back the scan at
  // 4020. The clear bit at 5020 ends the pacing, so the bit seen at 8040 is answered with a poll
  // at once.
  run({"IIN2.3 stuck: the integrity poll is not repeated by its own answer; a clear bit resets the pacing",
       INTEGRITY,
       CLASS1,
       4000,
       {
           {0, "", read_all(0)},
           {10, rsp(0, "00 08"), read_class1(1)},
           {20, rsp(1, "00 08"), "", 4020},
           {4020, "", read_class1(2)},
           {4030, rsp(2, "00 08"), "", 8030},
           {5010, "", read_all(3)},
           {5020, rsp(3, "00 00"), "", 8030},
           {8030, "", read_class1(4)},
           {8040, rsp(4, "00 08"), read_all(5), 12040},
           {8050, rsp(5, "00 08"), "", 12040},
           {12040, "", read_class1(6)},
       }});
}

TEST(MasterSessionTable, IgnoredStartUpTasksStopHoldingBackPollsAfterOneRetryPeriod) {
  // Disable times out at 2000 and holds everything back until 5000. Its retry is due at 7000, but
  // the line is busy with enable until 7010, and then the scan goes first. Enable's own retry
  // comes at 7010 + 5000 = 12010.
  run({"disable and enable unsolicited never answered",
       [](MasterStackConfig& c) {
         c.master.disableUnsolOnStartup = true;
         c.master.startupIntegrityClassMask = ClassField::AllClasses();
         c.master.unsolClassMask = ClassField::AllEventClasses();
       },
       CLASS1,
       4000,
       {
           {0, "", disable_unsol(0)},
           {2000, "", "", 0},
           {5000, "", read_all(1)},
           {5010, rsp(1, "00 00"), enable_unsol(2)},
           // Tasks retrying after a failure go after the scan due on schedule.
           {7010, "", read_class1(3)},
           {7020, rsp(3, "00 00"), disable_unsol(4), 11020},
           {9020, "", ""},
           {11020, "", read_class1(5)},
           {11030, rsp(5, "00 00"), "", 15030},
           {12010, "", enable_unsol(6)},
       }});
}

TEST(MasterSessionTable, ResponseTimeoutCountsFromTheLastSegmentWithinBounds) {
  // Each segment restarts the 2 s: 1900 extends the limit to 3900, and 3800 extends it to 5800,
  // just past the last segment.
  run({"a fragment arriving slowly over 5.7 s against a 2 s timeout",
       nullptr,
       CLASS1,
       10000,
       {
           {0, "", read_class1(0)},
           {1900, "seg 40 C0 81 00 00 1E 01", ""},
           {3800, "seg 01 00 00 01 01 2A 00", ""},
           {5700, "seg 82 00 00 01 2B 00 00 00", "", 15700, 1},
       }});

  std::vector<Row> dripping = {{0, "", read_class1(0)}, {1900, "seg 40 C0 81 00 00 1E 01", ""}};
  // k doubles as the transport sequence number, sent without the first and final bits. apdu keeps
  // four bits, so a k above 15 would break the sequence.
  for (int k = 1; k <= 10; ++k) dripping.push_back({1900 + 1900 * k, apdu("seg %02X 00", k), ""});
  // The limit is 1900 + 10 * 2000 = 21900; the last segment at 20900 alone would have allowed
  // until 22900.
  dripping.push_back({21900, "", "", 26900, 0, "Timeout waiting for response"});
  run({"a fragment that never finishes: abandoned ten response timeouts after its first segment", nullptr, CLASS1,
       10000, dripping});

  std::vector<Row> endless = {{0, "", read_class1(0)}};
  // "A" marks the first fragment and "2" a later one; both ask for a confirm and neither is final,
  // so the master keeps waiting.
  for (int i = 0; i < 1023; ++i)
    endless.push_back({1 + i, apdu(i == 0 ? "A%X 81 00 00" : "2%X 81 00 00", i), confirm(i)});
  // The 1024th fragment gets no confirm and counts as a failure: 1024 + 5000 = 6024. The one after
  // it finds no request open.
  endless.push_back({1024, apdu("2%X 81 00 00", 1023), "", 6024, 0, "Abandoned a response that does not end"});
  endless.push_back({1025, apdu("2%X 81 00 00", 1024), "", 6024, 0, "Not expecting a response"});
  run({"fragments that never end, each asking for a confirm: abandoned at the 1024th", nullptr, CLASS1, 10000,
       endless});
}

TEST(MasterSessionTable, UnansweredKeepAliveDropsTheConnection) {
  // Link-up restarts the silence count: 62000 + 60000 = 122000. The status at 122010 moves the
  // next request to 182010, so 182000 is still quiet.
  run({"keep-alive after 60 s of silence, no link status within 1 s",
       nullptr,
       CLASS1,
       NEVER,
       {
           {59999, "", ""},
           {60000, "", "PRI_REQUEST_LINK_STATUS"},
           {61000, "", "DROP", ANY, -1, "no link status"},
           {62000, "up", ""},
           {122000, "", "PRI_REQUEST_LINK_STATUS"},
           {122010, "link SEC_LINK_STATUS", ""},
           {182000, "", ""},
       }});
}

TEST(MasterSessionTable, RepeatsAreAcknowledgedAndDeliveredOnce) {
  const std::string event = "F3 82 00 00 20 01 28 01 00 03 00 01 2A 00 00 00";
  const std::string in_link = "C5 F5 82 00 00 20 01 28 01 00 03 00 01 2D 00 00 00";
  // A repeat is confirmed again but not delivered. The row at 40 reuses sequence 4 with other
  // content and counts as new, so the sequence number alone does not make a repeat. At link level,
  // the same FCB twice gets an ACK and goes no further, hence no second D5 confirm; the toggled
  // FCB at 80 is new data.
  run({"an unsolicited fragment repeated after a lost confirm; a confirmed link frame repeated after a lost ACK",
       nullptr,
       CLASS1,
       NEVER,
       {
           {10, event, "D3 00", ANY, 1},
           {20, event, "D3 00", ANY, 1, "Repeated unsolicited response"},
           {30, "F4 82 00 00 20 01 28 01 00 03 00 01 2B 00 00 00", "D4 00", ANY, 2},
           {40, "F4 82 00 00 20 01 28 01 00 03 00 01 2C 00 00 00", "D4 00", ANY, 3},
           {50, "link PRI_RESET_LINK_STATES", "SEC_ACK"},
           {60, "fcb1 " + in_link, "SEC_ACK | D5 00", ANY, 4},
           {70, "fcb1 " + in_link, "SEC_ACK", ANY, 4},
           {80, "fcb0 C6 F6 82 00 00 20 01 28 01 00 03 00 01 2E 00 00 00", "SEC_ACK | D6 00", ANY, 5},
       }});
}

TEST(MasterSessionTable, OversizedFragmentIsLoggedWhenDropped) {
  // The segments carry 12 and 7 bytes, so the second crosses the limit. It does not extend the
  // timeout, which stays at 100 + 2000 = 2100.
  run({"a 19-byte fragment against a 16-byte receive limit",
       [](MasterStackConfig& c) { c.master.maxRxFragSize = 16; },
       CLASS1,
       10000,
       {
           {0, "", read_class1(0)},
           {100, "seg 40 C0 81 00 00 1E 01 00 00 01 01 2A 00", ""},
           {110, "seg 81 00 00 01 2B 00 00 00", "", ANY, 0, "larger than the receive limit of 16 bytes"},
           {2100, "", "", 7100},
       }});
}

TEST(MasterSessionTable, ExtremeDurationsNeitherOverflowNorSpin) {
  // A maximal period counts as no period: the scan stays at NEVER and runs only on demand. The
  // times near 2 * FOREVER check that adding a maximal timeout to a large clock value does not
  // wrap into an early timeout.
  run({"TimeDuration::Max() as scan period, response timeout, retry period and keep-alive",
       [](MasterStackConfig& c) {
         c.master.responseTimeout = TimeDuration::Max();
         c.master.taskRetryPeriod = TimeDuration::Max();
         c.master.maxTaskRetryPeriod = TimeDuration::Max();
         c.link.KeepAliveTimeout = TimeDuration::Max();
       },
       CLASS1,
       to_millis(TimeDuration::Max()),
       {
           {0, "", "", NEVER},
           {FOREVER, "", "", NEVER},
           {FOREVER + 1, "demand", read_class1(0)},
           {2 * FOREVER, "", ""},
           {2 * FOREVER + 1, rsp(0, "00 00"), "", NEVER},
       }});
  run({"zero keep-alive means none",
       [](MasterStackConfig& c) { c.link.KeepAliveTimeout = TimeDuration::Milliseconds(0); },
       CLASS1,
       NEVER,
       {{0, "", ""}, {100000000, "", ""}}});
  // The timeout at 2000 retries at 2001, not in the same instant; a success still uses the period,
  // 2010 + 1000 = 3010.
  run({"zero retry period: failures retry after 1 ms",
       [](MasterStackConfig& c) {
         c.master.taskRetryPeriod = TimeDuration::Milliseconds(0);
         c.master.maxTaskRetryPeriod = TimeDuration::Milliseconds(0);
       },
       CLASS1,
       1000,
       {
           {0, "", read_class1(0)},
           {2000, "", "", 2001},
           {2001, "", read_class1(1)},
           {2010, rsp(1, "00 00"), "", 3010},
       }});
}

}  // namespace
}  // namespace dnp3::session_test
