// SPDX-License-Identifier: Apache-2.0
// The simulator over TCP: requests from the captures (or made by hand) in, its answers checked
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "master_link.h"
#include "sim_process.h"

namespace {

using namespace sim_test;
using sim_harness::SimProcess;

// Requests of main.pcap, whole link frames (master 1 -> outstation 10).
const char* const DISABLE_UNSOLICITED = "05 64 11 C4 0A 00 01 00 06 15 C0 C0 15 3C 02 06 3C 03 06 3C 04 06 1A 55";
// After the link header and its CRC come the transport byte C1 and the confirm D0 00: FIR, FIN and
// UNS with sequence 0, function 0. The UNS bit ties it to the unsolicited response, not to a
// polled one.
const char* const CONFIRM_NULL_UNSOLICITED = "05 64 08 C4 0A 00 01 00 FC 42 C1 D0 00 A3 50";
// Writes 0 to index 7 of g80v1, the DEVICE_RESTART bit of IIN1. Until this is done, responses
// carry IIN1 0x80.
const char* const CLEAR_RESTART = "05 64 0E C4 0A 00 01 00 25 29 C2 C1 02 50 01 00 07 07 00 C5 AF";
// Asks for classes 1, 2 and 3 before class 0, so waiting events are reported ahead of the static
// values.
const char* const INTEGRITY_POLL = "05 64 14 C4 0A 00 01 00 8F ED C3 C2 01 3C 02 06 3C 03 06 3C 04 06 3C 01 06 42 9E";

// Point changes the captures' outstation was fed before exchanges 11-13 and 15 of main.pcap.
const char* const CHANGES_T1 =
    "set ai 3 42.5 1 1577836860000; set bi 2 0 2 1577836860000; set c 1 77 1 1577836860000; "
    "set bo 4 1 2 1577836860000; set ao 1 5.5 1 1577836860000";
// Follows CHANGES_T1 by one second of event time. The order of the commands matters, since the
// class 1 poll is compared with events in the order they happened.
const char* const CHANGES_T2 =
    "set bi 6 1 1 1577836861000; set dbi 3 2 1 1577836861000; set ai 6 -12 1 1577836861000; "
    "set c 0 4242 1 1577836861000; set fc 9 9999 1 1577836861000; set bo 3 1 1 1577836861000; "
    "set ao 0 -3.75 1 1577836861000; set ao 7 77.5 1 1577836861000";
// One change in each of classes 1, 2 and 3: points 0, 1 and 2 fall into class (index % 3) + 1.
const char* const CHANGES_T3 = "set ai 0 7.25 1 1577836920000; set bi 1 0 1 1577836920000; set c 2 55 1 1577836920000";

// A simulator with one outstation and a master connected to it.
struct Session {
  explicit Session(std::vector<std::string> args = {}) : sim(std::move(args)), link(sim.port()) {
    // A constructor cannot use ASSERT, which returns from the function, so a failed connection is
    // recorded here and the test carries on.
    EXPECT_TRUE(link.connected()) << sim.transcript();
  }

  // The start-up of main.pcap: the null unsolicited response confirmed and DEVICE_RESTART cleared.
  void start_up() {
    // Must run first on a fresh connection: it takes the next fragment and insists on sequence 0
    // with DEVICE_RESTART set. F0 is FIR, FIN, CON and UNS with sequence 0, and 82 is an
    // unsolicited response.
    auto null_unsolicited = link.apdu();
    ASSERT_TRUE(null_unsolicited);
    EXPECT_EQ(to_hex(*null_unsolicited), "F0 82 80 00");
    link.send_apdu(hex("D0 00"));
    // Waiting for the log line shows that the confirm was matched to the null response before the
    // restart bit is written.
    ASSERT_TRUE(sim.wait_for("^confirm station=0 seq=0 uns=1$"));
    link.send_apdu(hex("C0 02 50 01 00 07 07 00"));
    auto cleared = link.apdu();
    ASSERT_TRUE(cleared);
    // With IIN1 at 00 from here on, the tests can read its event bits without the restart bit
    // mixed in. A failed ASSERT leaves only this helper, not the calling test.
    EXPECT_EQ(to_hex(*cleared), "C0 81 00 00");
  }

  // Waits for the answer to every command of the line ("a; b; c" answers once per command), so
  // that a later command's wait cannot be satisfied by an earlier line's answers.
  void command(const std::string& line) {
    sim.send(line);
    // Semicolons separate commands, so CHANGES_T1 with its four semicolons waits for five answers.
    const auto commands = 1 + std::count(line.begin(), line.end(), ';');
    // An "error" answer ends the wait as well as an "ok", so a refused command shows up only in
    // the checks that follow.
    for (long i = 0; i < commands; ++i) ASSERT_TRUE(sim.wait_for("^(ok|error)")) << sim.transcript();
  }

  // Returns the next fragment to arrive, whatever it answers. An unsolicited response must
  // therefore be taken before calling this, or it would be returned in place of the reply.
  std::string exchange(const std::string& request_apdu) {
    link.send_apdu(hex(request_apdu));
    auto response = link.apdu();
    // The placeholder matches no expected hex, so a timeout fails the comparison with a readable
    // message.
    return response ? to_hex(*response) : std::string("(nothing)");
  }

  // Declared before link because members are initialised in declaration order and link needs the
  // port of a running simulator. Destruction runs in reverse, so the connection closes before the
  // simulator goes.
  SimProcess sim;
  MasterLink link;
};

TEST(SimStartUp, AnswersTheCapturedStartUpFrameForFrame) {
  // start_up() is not used here, because it would consume the very frames this test compares.
  Session s;
  // The whole link frames of main.pcap exchanges 2-5, transport sequence numbers included.
  EXPECT_EQ(to_hex(s.link.raw_exact(17)), to_hex(hex("05 64 0A 44 01 00 0A 00 6E 25 C0 F0 82 80 00 6B 7D")));
  // Each short answer is one 17-byte frame: a 10-byte header with its CRC, one transport byte,
  // four application bytes and a 2-byte CRC.
  s.link.send_raw(hex(DISABLE_UNSOLICITED));
  EXPECT_EQ(to_hex(s.link.raw_exact(17)), to_hex(hex("05 64 0A 44 01 00 0A 00 6E 25 C1 C0 81 80 00 B5 D0")));
  s.link.send_raw(hex(CONFIRM_NULL_UNSOLICITED));
  // Sent right behind the confirm, which gets no answer of its own. The next 17 bytes must
  // therefore answer this write, with transport sequence 2 and IIN1 cleared.
  s.link.send_raw(hex(CLEAR_RESTART));
  EXPECT_EQ(to_hex(s.link.raw_exact(17)), to_hex(hex("05 64 0A 44 01 00 0A 00 6E 25 C2 C1 81 00 00 78 6C")));
  s.link.send_raw(hex(INTEGRITY_POLL));
  // One response in two link frames. Length FF means 5 header bytes and 250 of user data, which
  // with 16 block CRCs makes 292 bytes on the wire; BB means 182 of user data and 216 bytes.
  // Transport bytes 43 and 84 mark the first segment (sequence 3) and the last (sequence 4).
  const Bytes integrity = hex(
      "05 64 FF 44 01 00 0A 00 5A EB 43 C2 81 00 00 01 02 00 00 04 01 81 01 81 01 01 78 40 01 00 05 09 15 03 02 00"
      "00 09 01 41 81 C1 01 41 79 B6 81 C1 01 41 14 01 00 00 04 01 E8 03 00 00 01 E9 5B F3 03 00 00 01 EA 03 00 00"
      "01 EB 03 00 00 01 EC 03 3A FD 00 00 14 05 00 05 09 ED 03 00 00 EE 03 00 00 EF D2 FD 03 00 00 F0 03 00 00 F1"
      "03 00 00 15 01 00 00 04 22 63 01 D0 07 00 00 01 D1 07 00 00 01 D2 07 00 00 01 E7 B4 D3 07 00 00 01 D4 07 00"
      "00 15 05 00 05 09 01 D5 46 C9 07 00 00 00 E8 66 5E 6F 01 01 D6 07 00 00 00 E8 8B 17 66 5E 6F 01 01 D7 07 00"
      "00 00 E8 66 5E 6F 01 01 84 CE D8 07 00 00 00 E8 66 5E 6F 01 01 D9 07 00 00 00 1A C4 E8 66 5E 6F 01 1E 05 00"
      "00 04 01 00 00 C9 42 01 94 4E 00 00 CB 42 01 00 00 CD 42 01 00 00 CF 42 01 00 CD C0 00 D1 42 1E 01 00 05 09"
      "01 69 00 00 00 01 6A 00 8E 07 00 00 01 6B 00 00 00 01 6C 00 00 00 01 6D 00 00 39 8F 00 0A 02 00 00 09 81 01"
      "81 01 BB 10"
      "05 64 BB 44 01 00 0A 00 49 08 84 81 01 81 01 81 01 28 01 00 00 04 01 00 00 00 7D 36 00 01 0A 00 00 00 01 14"
      "00 00 00 01 1E 00 00 00 51 74 01 28 00 00 00 28 03 00 05 09 01 00 00 48 42 01 79 E7 00 00 70 42 01 00 00 8C"
      "42 01 00 00 A0 42 01 00 7D A2 00 B4 42 32 04 00 00 09 00 E8 66 5E 6F 01 0A 00 60 6C 00 00 02 E8 EB 66 5E 6F"
      "01 14 00 00 00 02 D0 EF 6C 35 66 5E 6F 01 1E 00 00 00 02 B8 F3 66 5E 6F 01 28 7B 8F 00 00 00 02 A0 F7 66 5E"
      "6F 01 32 00 00 00 02 88 95 48 FB 66 5E 6F 01 3C 00 00 00 02 70 FF 66 5E 6F 01 30 DA 46 00 00 00 02 58 03 67"
      "5E 6F 01 50 00 00 00 02 B1 57 40 07 67 5E 6F 01 5A 00 00 00 02 28 0B 67 5E 6F DF 96 01 64 00 00 00 02 5B 82");
  EXPECT_EQ(to_hex(s.link.raw_exact(integrity.size())), to_hex(integrity));
  EXPECT_TRUE(
      s.sim.wait_for("^request station=0 seq=2 func=READ headers=g60v2/0x06,g60v3/0x06,g60v4/0x06,g60v1/0x06$"));
}

TEST(SimEvents, ReportsChangesAsTheCapturedEventPolls) {
  Session s;
  // Clears the restart bit, so IIN1 in the answers below shows only waiting events.
  s.start_up();
  s.command(CHANGES_T1);
  s.command(CHANGES_T2);
  // main.pcap exchange 11: READ g2v1 q=0x06 takes every binary event whatever its class.
  EXPECT_EQ(s.exchange("C8 01 02 01 06"), to_hex(hex("E8 81 06 00 02 01 28 02 00 02 00 02 06 00 81")));
  // Confirms sequence 8, which removes the two binary events. The answer's IIN1 of 06 names
  // classes 1 and 2 but not class 3, although binary input 2 is in class 3: events carried by the
  // response itself are not counted as waiting.
  s.link.send_apdu(hex("C8 00"));
  ASSERT_TRUE(s.sim.wait_for("^confirm station=0 seq=8 uns=0$"));
  // Exchange 12: class 1, one header per event in the order they happened.
  EXPECT_EQ(s.exchange("C9 01 3C 02 06"),
            to_hex(hex("E9 81 04 00 20 07 28 01 00 03 00 01 00 00 2A 42 60 D2 67 5E 6F 01 04 01 28 01 00 03 00 81 20"
                       "01 28 01 00 06 00 01 F4 FF FF FF 16 01 28 01 00 00 00 01 92 10 00 00 17 05 28 01 00 09 00 01"
                       "0F 27 00 00 48 D6 67 5E 6F 01 0B 01 28 01 00 03 00 81 2A 01 28 01 00 00 00 01 FD FF FF FF")));
  // Releases the class 1 events. The response had 04 in IIN1 because class 2 events still waited
  // for the next poll.
  s.link.send_apdu(hex("C9 00"));
  ASSERT_TRUE(s.sim.wait_for("^confirm station=0 seq=9 uns=0$"));
  // Exchange 13: classes 2 and 3.
  EXPECT_EQ(s.exchange("CA 01 3C 03 06 3C 04 06"),
            to_hex(hex("EA 81 00 00 16 01 28 01 00 01 00 01 4D 00 00 00 0B 01 28 01 00 04 00 82 2A 01 28 01 00 01 00"
                       "01 05 00 00 00 2A 07 28 01 00 07 00 01 00 00 9B 42 48 D6 67 5E 6F 01")));
  // The confirm and the poll after it share one TCP connection, so they arrive in this order and
  // the poll already sees an empty buffer.
  s.link.send_apdu(hex("CA 00"));
  // Confirmed events are gone: the next class poll is empty.
  EXPECT_EQ(s.exchange("CB 01 3C 02 06 3C 03 06 3C 04 06"), "CB 81 00 00");
}

TEST(SimEvents, UnconfirmedEventsAreReportedAgain) {
  Session s;
  s.start_up();
  s.command("set ai 3 42.5 1 1577836860000");
  // One g32v7 event: a 2-byte count of 1, index 3, flags 01, 42.5 as a float (00 00 2A 42), then
  // the 48-bit time 1577836860000, low byte first.
  const std::string expected = "20 07 28 01 00 03 00 01 00 00 2A 42 60 D2 67 5E 6F 01";
  // Control E1 is C1 with the CON bit 0x20 added: a response carrying events asks for a confirm.
  EXPECT_EQ(s.exchange("C1 01 3C 02 06"), "E1 81 00 00 " + expected);
  // No confirm: a new request puts the event back, and it comes again.
  EXPECT_EQ(s.exchange("C2 01 3C 02 06"), "E2 81 00 00 " + expected);
  // Confirms only the second report, by its sequence 2; that is enough to drop the event for good.
  s.link.send_apdu(hex("C2 00"));
  ASSERT_TRUE(s.sim.wait_for("^confirm station=0 seq=2 uns=0$"));
  // Nothing is left to report, so the answer has no objects and its control byte no longer asks
  // for a confirm.
  EXPECT_EQ(s.exchange("C3 01 3C 02 06"), "C3 81 00 00");
}

TEST(SimEvents, FullBufferSetsOverflowUntilEventsAreTaken) {
  Session s({"--event-buffer", "2"});
  s.start_up();
  // Analog inputs 0, 3 and 6 are all in class 1, since each index is a multiple of three. The
  // buffer holds two events, so the third change finds no room.
  s.command("set ai 0 1 1 1000; set ai 3 2 1 2000; set ai 6 3 1 3000");
  ASSERT_TRUE(s.sim.seen("^overflow station=0 kind=ai index=6$"));
  auto response = s.exchange("C1 01 3C 02 06");
  // The first 11 characters are the four header bytes. IIN2 0x08 is the event buffer overflow bit.
  EXPECT_EQ(response.substr(0, 11), "E1 81 00 08");  // IIN2.3, and only two events
  // "06 00 01" would be index 6 followed by its flags; its absence shows that the newest event was
  // the one lost.
  EXPECT_EQ(response.find("06 00 01"), std::string::npos);
  s.link.send_apdu(hex("C1 00"));
  ASSERT_TRUE(s.sim.wait_for("^confirm station=0 seq=1"));
  // Confirming the two events made room again, and the overflow bit went with them.
  EXPECT_EQ(s.exchange("C2 01 3C 02 06"), "C2 81 00 00");
}

// Direct operate requests (golden ones from main.pcap and timesync-lan.pcap) and their echoes.
struct OperateCase {
  const char* name;
  const char* setup;     // stdin line before the request, or ""
  const char* request;   // APDU
  const char* response;  // APDU
  // A regular expression rather than plain text: it is appended to the start of the log pattern,
  // so an entry may skip fields with ".*".
  const char* line;      // the simulator's command line for it
};

TEST(SimCommands, DirectOperateEchoesWithTheConfiguredStatus) {
  // The echo differs from the request only in its last byte, the status: 00 success, 04 not
  // supported, 05 already active, 07 local. An accepted command also changes the output and so
  // sets an event bit in IIN1, while a refused one leaves IIN1 at 00.
  const OperateCase cases[] = {
      // A CROB that switches BO 3 on; the change is a class 1 event (IIN1.1).
      {"crob latch on", "", "CC 05 0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00",
       "CC 81 02 00 0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00",
       "kind=crob index=3 code=LATCH_ON count=1 on=100 off=100 value=1 status=SUCCESS"},
      {"crob refused", "answer bo 3 LOCAL", "CC 05 0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 00",
       "CC 81 00 00 0C 01 28 01 00 03 00 03 01 64 00 00 00 64 00 00 00 07", "index=3 .*status=LOCAL"},
      {"crob 1-byte index", "", "C8 05 0C 01 17 01 03 03 01 64 00 00 00 64 00 00 00 00",
       "C8 81 02 00 0C 01 17 01 03 03 01 64 00 00 00 64 00 00 00 00", "index=3 code=LATCH_ON .*status=SUCCESS"},
      {"crob unknown index", "", "C4 05 0C 01 28 01 00 63 00 03 01 64 00 00 00 64 00 00 00 00",
       "C4 81 00 00 0C 01 28 01 00 63 00 03 01 64 00 00 00 64 00 00 00 04", "index=99 .*status=NOT_SUPPORTED"},
      // AO 1 is in class 2 (IIN1.2).
      {"analog int32", "", "CD 05 29 01 28 01 00 01 00 FA 00 00 00 00",
       "CD 81 04 00 29 01 28 01 00 01 00 FA 00 00 00 00", "kind=ao index=1 variation=1 value=250 status=SUCCESS"},
      {"analog refused", "answer ao 1 5", "CD 05 29 01 28 01 00 01 00 FA 00 00 00 00",
       "CD 81 00 00 29 01 28 01 00 01 00 FA 00 00 00 05", "kind=ao index=1 .*status=ALREADY_ACTIVE"},
      {"analog float", "", "C1 05 29 03 28 01 00 03 00 00 00 48 41 00",
       "C1 81 02 00 29 03 28 01 00 03 00 00 00 48 41 00", "kind=ao index=3 variation=3 value=12.5 status=SUCCESS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new simulator for each case, so a status set with "answer" or an event left waiting cannot
    // alter the next case.
    Session s;
    s.start_up();
    // An empty line must be skipped: command("") would still wait for one answer.
    if (*c.setup) s.command(c.setup);
    EXPECT_EQ(s.exchange(c.request), to_hex(hex(c.response)));
    EXPECT_TRUE(s.sim.wait_for(std::string("^command station=0 func=DIRECT_OPERATE .*") + c.line))
        << s.sim.transcript();
  }
}

TEST(SimCommands, OperatedOutputChangesAndRefusedOneDoesNot) {
  Session s;
  s.start_up();
  s.command("answer bo 2 LOCAL");
  // Two control blocks in one request: code 03 latches BO 1 on and code 04 latches BO 2 off. They
  // are judged one by one, so the refusal of the second does not stop the first.
  s.exchange("C1 05 0C 01 28 02 00 01 00 03 01 64 00 00 00 64 00 00 00 00 02 00 04 01 64 00 00 00 64 00 00 00 00");
  // BO 1 was off and is now on; BO 2 (on) refused to switch off.
  EXPECT_EQ(s.exchange("C2 01 0A 02 00 01 02"), "C2 81 04 00 0A 02 00 01 02 81 81");
  // Just one output event exists, for BO 1, with 81 meaning on and online. A refused command
  // leaves no event.
  EXPECT_EQ(s.exchange("C3 01 0B 00 06"), "E3 81 00 00 0B 01 28 01 00 01 00 81");
}

TEST(SimCommands, OperateNeedsItsSelect) {
  Session s;
  s.start_up();
  // BO 5, code 01 (pulse on), count 1, on and off times of 500 ms (F4 01 00 00) and status 0.
  const std::string crob = "0C 01 28 01 00 05 00 01 01 F4 01 00 00 F4 01 00 00 00";
  // OPERATE (04) without an earlier SELECT is echoed with status 02, no select.
  EXPECT_EQ(s.exchange("C4 04 " + crob),
            to_hex(hex("C4 81 00 00 0C 01 28 01 00 05 00 01 01 F4 01 00 00 F4 01 00 00 02")));
  // SELECT (03) only arms the output: the echo reports success, yet IIN1 stays 00 because nothing
  // has changed.
  EXPECT_EQ(s.exchange("C5 03 " + crob), to_hex(hex("C5 81 00 00 " + crob)));
  // The OPERATE repeats the selected objects with the next sequence number, 5 then 6, as DNP3
  // requires of the pair.
  EXPECT_EQ(s.exchange("C6 04 " + crob), to_hex(hex("C6 81 08 00 " + crob)));  // BO 5 is class 3
}

TEST(SimCommands, AnswerDelayHoldsTheEcho) {
  Session s;
  s.start_up();
  s.command("answer bo 0 SUCCESS 400");
  // Started before the request goes out, so the measured time covers the whole 400 ms hold; the
  // limit of 380 ms leaves some slack for timers.
  const auto start = std::chrono::steady_clock::now();
  s.link.send_apdu(hex("C1 05 0C 01 28 01 00 00 00 04 01 64 00 00 00 64 00 00 00 00"));
  ASSERT_TRUE(s.link.apdu());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 380ms);
}

TEST(SimMultiFragment, SendsEachFragmentAfterTheConfirmOfThePrevious) {
  Session s({"--points", "100"});
  s.start_up();
  s.link.send_apdu(hex("C2 01 3C 02 06 3C 03 06 3C 04 06 3C 01 06"));
  // multi-fragment.pcap: the 100-point integrity response is three fragments of 2044, 2039 and
  // 64 bytes; all but the last ask for a confirm.
  const struct {
    // The high bits are FIR 0x80, FIN 0x40 and CON 0x20, the low four the sequence: A2 opens the
    // response and wants a confirm, 23 is a middle fragment, 44 is the last.
    uint8_t control;
    size_t size;
    const char* start;
  } expected[] = {{0xA2, 2044, "A2 81 00 00 01 02 00 00 04 01 81 01 81 01 01 01 00 05 09 15"},
                  {0x23, 2039, "23 81 00 00 1E 05 00 36 36 01 00 80 1A 43 1E 01 00 37 3B 01"},
                  {0x44, 64, "44 81 00 00 32 04 00 5F 63 18 5B 68 5E 6F 01 C0 03 00 00 02"}};
  for (const auto& e : expected) {
    auto fragment = s.link.apdu();
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->size(), e.size);
    EXPECT_EQ(to_hex(std::span(*fragment).first(20)), e.start);
    // The last fragment asks for no confirm, so the loop ends before sending one that the
    // simulator would not expect.
    if ((e.control & 0x20) == 0) break;
    // Nothing more until the confirm.
    EXPECT_FALSE(s.link.apdu(300ms));
    // The confirm repeats the fragment's sequence, so A2 is answered with C2 00 and 23 with C3 00;
    // this releases the next fragment.
    s.link.send_apdu({static_cast<uint8_t>(0xC0 | (e.control & 0x0F)), 0x00});
  }
  EXPECT_FALSE(s.link.apdu(200ms));
}

TEST(SimMultiFragment, ConfirmTimeoutAbandonsTheRest) {
  Session s({"--points", "100", "--confirm-timeout", "300"});
  s.start_up();
  s.link.send_apdu(hex("C2 01 3C 01 06"));
  // Takes the first fragment and deliberately leaves it unconfirmed, so that the 300 ms timeout
  // runs out.
  ASSERT_TRUE(s.link.apdu());
  ASSERT_TRUE(s.sim.wait_for("^timeout station=0 confirm seq=2 uns=0$", 2000ms));
  // A confirm after the timeout is logged as unexpected and must not set the abandoned response
  // going again.
  s.link.send_apdu(hex("C2 00"));
  EXPECT_TRUE(s.sim.wait_for("^confirm station=0 seq=2 uns=0 unexpected$"));
  EXPECT_FALSE(s.link.apdu(200ms));
}

TEST(SimUnsolicited, ReportsEnabledClassesAndWaitsForTheConfirm) {
  // The short confirm timeout lets the repeat further down come well inside the 2000 ms wait.
  Session s({"--confirm-timeout", "400"});
  s.start_up();
  // Function 14 enables unsolicited responses for classes 1, 2 and 3. Nothing has changed yet, so
  // the answer reports no events.
  EXPECT_EQ(s.exchange("C2 14 3C 02 06 3C 03 06 3C 04 06"), "C2 81 00 00");
  // The three changes travel in one unsolicited response. It waits in the connection until
  // link.apdu() takes it, even if it arrives while command() is still collecting its answers.
  s.command(CHANGES_T3);
  // main.pcap exchange 15, byte for byte.
  auto unsolicited = s.link.apdu();
  ASSERT_TRUE(unsolicited);
  EXPECT_EQ(to_hex(*unsolicited),
            to_hex(hex("F1 82 00 00 20 07 28 01 00 00 00 01 00 00 E8 40 C0 BC 68 5E 6F 01 02 01 28 01 00 01 00 01 16 01"
                       "28 01 00 02 00 01 37 00 00 00")));
  // The control byte D1 confirms unsolicited sequence 1, which follows the 0 used by the null
  // response.
  s.link.send_apdu(hex("D1 00"));
  ASSERT_TRUE(s.sim.wait_for("^confirm station=0 seq=1 uns=1$"));
  // Unconfirmed: the event comes again after the confirm timeout, with the next sequence number.
  s.command("set bi 1 1 1 1577836930000");
  auto first = s.link.apdu();
  ASSERT_TRUE(first);
  EXPECT_EQ(to_hex(*first), "F2 82 00 00 02 01 28 01 00 01 00 81");
  // Left unconfirmed, the same event returns under F3 instead of F2; a master has to confirm the
  // newer sequence.
  auto again = s.link.apdu(2000ms);
  ASSERT_TRUE(again);
  EXPECT_EQ(to_hex(*again), "F3 82 00 00 02 01 28 01 00 01 00 81");
  // Disabled: events wait for a poll.
  s.link.send_apdu(hex("D3 00"));
  // Function 15 switches reporting off again. IIN1 is 00 because the confirm just before removed
  // the last event.
  EXPECT_EQ(s.exchange("C3 15 3C 02 06 3C 03 06 3C 04 06"), "C3 81 00 00");
  s.command("set bi 1 0");
  EXPECT_FALSE(s.link.apdu(300ms));
}

TEST(SimUnsolicited, NullResponseIsRepeatedUntilConfirmed) {
  // No confirm is sent in this test, so the null response must come again after 200 ms, with
  // sequence 1 and DEVICE_RESTART still set.
  Session s({"--confirm-timeout", "200"});
  auto first = s.link.apdu();
  ASSERT_TRUE(first);
  EXPECT_EQ(to_hex(*first), "F0 82 80 00");
  auto second = s.link.apdu(1000ms);
  ASSERT_TRUE(second);
  EXPECT_EQ(to_hex(*second), "F1 82 80 00");
}

// Each fault spoils one response to a class 1 poll; the poll after it is answered normally.
TEST(SimFaults, EachFaultSpoilsOneResponse) {
  const char* const poll = "C1 01 3C 02 06";
  // Length 0A covers 5 header bytes, one transport byte and the 4-byte response. The garbage case
  // uses this to find where the real frame begins.
  const Bytes good_frame = hex("05 64 0A 44 01 00 0A 00 6E 25");  // header of a 4-byte response
  {
    SCOPED_TRACE("silent");
    Session s;
    s.start_up();
    s.command("fault silent");
    s.link.send_apdu(hex(poll));
    EXPECT_FALSE(s.link.apdu(300ms));
    EXPECT_TRUE(s.sim.seen("^fault station=0 applied kind=silent$"));
    // The fault was used up by the poll that got no answer, so the next one is served without any
    // "fault off".
    EXPECT_EQ(s.exchange("C2 01 3C 02 06"), "C2 81 00 00");
  }
  {
    SCOPED_TRACE("late");
    Session s;
    s.start_up();
    s.command("fault late:400");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.exchange(poll), "C1 81 00 00");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 380ms);
  }
  {
    SCOPED_TRACE("close");
    Session s;
    s.start_up();
    s.command("fault close");
    s.link.send_apdu(hex(poll));
    EXPECT_TRUE(s.link.closed_by_peer());
    EXPECT_TRUE(s.sim.wait_for("^disconnected station=0 port=[0-9]+ reason=fault close$"));
  }
  {
    SCOPED_TRACE("garbage");
    Session s;
    s.start_up();
    s.command("fault garbage:5");
    s.link.send_apdu(hex(poll));
    auto bytes = s.link.raw();
    // The garbage precedes an intact 17-byte frame; raw() is used because the parser behind apdu()
    // would hide the extra bytes.
    ASSERT_EQ(bytes.size(), 5u + 17u);
    EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.begin() + 15), good_frame);
    // A link frame starts with 05 64, so garbage without any 05 cannot be mistaken for the start
    // of a frame.
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 5, 0x05), 0);
  }
  {
    SCOPED_TRACE("badcrc");
    Session s;
    s.start_up();
    s.command("fault badcrc");
    s.link.send_apdu(hex(poll));
    EXPECT_FALSE(s.link.apdu(300ms));  // the frame is dropped for its CRC
    // Only the body CRC is damaged. The header remains valid, so the loss is counted as a body
    // error and the following frame is still recognised.
    EXPECT_EQ(s.link.link_stats().bad_body_crc, 1u);
    EXPECT_EQ(s.exchange("C2 01 3C 02 06"), "C2 81 00 00");
  }
  {
    SCOPED_TRACE("badseq");
    Session s;
    s.start_up();
    s.command("fault badseq");
    // The sequence is moved by 8, from 1 to 9, and the rest of the response is unchanged.
    EXPECT_EQ(s.exchange(poll), "C9 81 00 00");
  }
  {
    SCOPED_TRACE("truncate");
    Session s;
    s.start_up();
    // The number is how many responses to spoil: the two below are damaged and the third is
    // normal.
    s.command("fault truncate 2");
    // A response without objects gains a g30v1 header for point 0 with no value behind it, so a
    // reader runs out of data.
    EXPECT_EQ(s.exchange(poll), "C1 81 00 00 1E 01 00 00 00");
    // A g30v1 value is one flag byte and four value bytes. 100 should read 64 00 00 00, and only
    // three of those bytes arrive.
    EXPECT_EQ(s.exchange("C2 01 1E 01 00 00 00"), "C2 81 00 00 1E 01 00 00 00 01 64 00 00");  // last byte cut
    EXPECT_EQ(s.exchange("C3 01 3C 02 06"), "C3 81 00 00");
  }
}

TEST(SimFaults, OptionSpoilsEveryResponse) {
  Session s({"--fault", "badseq"});
  // start_up() cannot be used because the fault already shifts this first fragment's sequence,
  // from F0 to F8. The restart bit is therefore never cleared and stays in the answers below.
  auto null_unsolicited = s.link.apdu();
  ASSERT_TRUE(null_unsolicited);
  EXPECT_EQ(to_hex(*null_unsolicited), "F8 82 80 00");
  EXPECT_EQ(s.exchange("C1 01 3C 02 06"), "C9 81 80 00");
  EXPECT_EQ(s.exchange("C2 01 3C 02 06"), "CA 81 80 00");
}

// Conditions misbehave until "fault off", which restores the normal answers.
TEST(SimFaults, ConditionsLastUntilFaultOff) {
  const char* const poll = "C1 01 3C 02 06";
  {
    SCOPED_TRACE("stuck-restart");
    Session s;
    s.start_up();
    s.command("fault stuck-restart");
    EXPECT_EQ(s.exchange("C1 02 50 01 00 07 07 00"), "C1 81 80 00");  // the clear is answered, the bit stays
    EXPECT_EQ(s.exchange("C2 01 3C 02 06"), "C2 81 80 00");
    s.command("fault off");
    // The writes did clear the bit inside the simulator; the condition only kept showing it, so it
    // is gone once the fault is off.
    EXPECT_EQ(s.exchange("C3 01 3C 02 06"), "C3 81 00 00");
  }
  {
    SCOPED_TRACE("stuck-overflow");
    Session s;
    s.start_up();
    s.command("fault stuck-overflow");
    EXPECT_EQ(s.exchange(poll), "C1 81 00 08");
    EXPECT_EQ(s.exchange("C2 01 3C 01 06").substr(0, 11), "C2 81 00 08");
    // Sent directly rather than through command(), whose own wait would consume the error line
    // that the next check looks for.
    s.sim.send("fault stuck-overflow 3");
    EXPECT_TRUE(s.sim.wait_for("^error fault stuck-overflow lasts until fault off$"));
  }
  {
    SCOPED_TRACE("ignore-startup");
    Session s;
    s.start_up();
    s.command("fault ignore-startup");
    s.link.send_apdu(hex("C1 15 3C 02 06 3C 03 06 3C 04 06"));
    EXPECT_FALSE(s.link.apdu(300ms));
    // The request was received and logged, so the silence is the fault at work and not a lost
    // message.
    EXPECT_TRUE(s.sim.wait_for("^request station=0 seq=1 func=DISABLE_UNSOLICITED"));
    EXPECT_EQ(s.exchange("C2 01 3C 02 06"), "C2 81 00 00");  // other requests are answered
    s.command("fault off");
    EXPECT_EQ(s.exchange("C3 15 3C 02 06 3C 03 06 3C 04 06"), "C3 81 00 00");
  }
  {
    SCOPED_TRACE("mute");
    Session s;
    s.start_up();
    s.command("fault mute");
    s.link.send_apdu(hex(poll));
    s.link.send_raw(hex("05 64 05 C9 0A 00 01 00 FE DA"));  // REQUEST_LINK_STATUS
    EXPECT_FALSE(s.link.closed_by_peer(400ms));             // nothing comes and the connection stays
    EXPECT_TRUE(s.sim.wait_for("^link station=0 func=REQUEST_LINK_STATUS$"));
    EXPECT_TRUE(s.sim.wait_for("^fault station=0 applied kind=mute$"));
    s.command("fault off");
    // The next fragment must carry sequence 2, which shows that the muted poll is not answered
    // late.
    EXPECT_EQ(s.exchange("C2 01 3C 02 06"), "C2 81 00 00");
  }
  {
    SCOPED_TRACE("bitrate");
    Session s;
    s.start_up();
    s.command("fault bitrate:4800");
    const auto start = std::chrono::steady_clock::now();
    s.link.send_apdu(hex("C1 01 3C 01 06"));
    const auto response = s.link.apdu();
    ASSERT_TRUE(response);
    // The wire carries more than the fragment (headers, CRCs): its own bytes set a lower bound.
    const auto least = std::chrono::milliseconds(response->size() * 10 * 1000 / 4800);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound counts 10 bits per byte, as on a serial line: 480 bytes at 4800 bit/s give
    // 1000 ms. The upper bound would then be 3300 ms, leaving room for framing, CRCs and
    // scheduling.
    EXPECT_GE(took, least);
    EXPECT_LT(took, 3 * least + 300ms);
  }
  {
    SCOPED_TRACE("double-unsol");
    // Enables all three classes from the start, so no request is needed before the change of
    // analog input 0 is reported.
    Session s({"--unsolicited-classes", "123"});
    s.start_up();
    s.command("fault double-unsol");
    s.command("set ai 0 5");
    const auto first = s.link.apdu();
    const auto second = s.link.apdu();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(to_hex(*first).substr(0, 5), "F1 82");
    // Equal bytes include the sequence number. This sets the duplicate apart from a repeat after a
    // confirm timeout, which would carry F2.
    EXPECT_EQ(*first, *second);
  }
  {
    SCOPED_TRACE("close-on-accept");
    // Given as an option because the fault must be in force before the first connection.
    // Session::start_up() would fail here, since the connection closes without a fragment.
    SimProcess sim({"--fault", "close-on-accept"});
    MasterLink link(sim.port());
    ASSERT_TRUE(link.connected());
    EXPECT_TRUE(link.closed_by_peer());
    EXPECT_TRUE(sim.wait_for("^disconnected station=0 port=[0-9]+ reason=fault close-on-accept$"));
  }
}

// IIN2 tells the refusals apart: 01 for an unsupported function, 02 for an unknown object and 04
// for a parameter error. The session survives each of them.
TEST(SimRequests, ErrorsAreReportedInIin) {
  Session s;
  s.start_up();
  EXPECT_EQ(s.exchange("C1 10"), "C1 81 00 01");                       // INITIALIZE_APPLICATION: not supported
  EXPECT_EQ(s.exchange("C2 01 46 01 06"), "C2 81 00 02");              // g70: unknown object
  EXPECT_EQ(s.exchange("C3 01 1E 00 01 00 00 0A 00"), "C3 81 00 04");  // range past the last point
  EXPECT_EQ(s.exchange("C4 01 1E 00 99"), "C4 81 00 04");              // undefined qualifier
  // A range read in each point's variation (main.pcap exchange 25).
  EXPECT_EQ(
      s.exchange("C5 01 1E 00 01 02 00 05 00"),
      to_hex(hex(
          "C5 81 00 00 1E 05 00 02 04 01 00 00 CD 42 01 00 00 CF 42 01 00 00 D1 42 1E 01 00 05 05 01 69 00 00 00")));
}

TEST(SimConnections, NewConnectionReplacesTheOld) {
  Session s;
  s.start_up();
  MasterLink second(s.sim.port());
  ASSERT_TRUE(second.connected());
  EXPECT_TRUE(s.link.closed_by_peer());
  EXPECT_TRUE(s.sim.wait_for("^disconnected station=0 .*reason=replaced by a new connection$"));
  auto null_unsolicited = second.apdu();
  ASSERT_TRUE(null_unsolicited);
  // The unsolicited sequence belongs to the outstation and not to the connection, so it goes on
  // from 0 to 1.
  EXPECT_EQ(to_hex(*null_unsolicited), "F1 82 00 00");  // restart already cleared by the first master
}

TEST(SimConnections, ManyOutstationsOnePerPort) {
  SimProcess sim({"--port-count", "50", "--quiet"});
  ASSERT_TRUE(sim.wait_for("^ready stations=50$")) << sim.transcript();
  // Stations are numbered from 0, so 49 is the last of the fifty.
  const uint16_t last = sim.port(49);
  ASSERT_NE(last, 0);
  MasterLink link(last);
  ASSERT_TRUE(link.connected());
  auto null_unsolicited = link.apdu();
  ASSERT_TRUE(null_unsolicited);
  // "@49" directs a command to one station. Both set the same point, and the read at the end shows
  // that station 49 kept its own value.
  sim.send("@49 set ai 0 5; @3 set ai 0 6");
  ASSERT_TRUE(sim.wait_for("^ok set kind=ai index=0 value=5 stations=49$"));
  EXPECT_TRUE(sim.wait_for("^ok set kind=ai index=0 value=6 stations=3$"));
  link.send_apdu(hex("D0 00"));
  link.send_apdu(hex("C0 01 1E 00 00 00 00"));
  auto response = link.apdu();
  ASSERT_TRUE(response);
  // IIN1 82 is the restart bit 80, never cleared here, plus 02 for the waiting class 1 event of
  // analog input 0.
  EXPECT_EQ(to_hex(*response), "C0 81 82 00 1E 05 00 00 00 01 00 00 A0 40");  // 5.0 as g30v5
}

TEST(SimCommandsFromStdin, RestartBringsBackDeviceRestart) {
  Session s;
  s.start_up();
  // The connection survives this restart: the null response arrives on the same link, with the
  // next unsolicited sequence and DEVICE_RESTART set.
  s.command("restart");
  auto null_unsolicited = s.link.apdu();
  ASSERT_TRUE(null_unsolicited);
  EXPECT_EQ(to_hex(*null_unsolicited), "F1 82 80 00");
  EXPECT_EQ(s.exchange("C1 01 3C 02 06"), "C1 81 80 00");
  s.sim.send("status");
  EXPECT_TRUE(
      s.sim.wait_for("^status station=0 port=[0-9]+ connected=1 iin=8000 events=0 unsolicited=0x00 fault=off "
                     "clock_offset_ms=0$"));
  // Bad input is answered with an error line and the simulator keeps serving, as the commands
  // after it show.
  s.sim.send("set xx 1 1");
  EXPECT_TRUE(s.sim.wait_for("^error unknown kind xx$"));
  s.sim.send("set ai 99 1");
  EXPECT_TRUE(s.sim.wait_for("^error no point ai 99$"));

  // help lists every command, the synopsis and the effect each on a line of its own.
  s.sim.send("help");
  EXPECT_TRUE(s.sim.wait_for("^help set <kind> <index> <value> \\[flags\\] \\[time\\]$"));
  EXPECT_TRUE(s.sim.wait_for("^help     close the master's connection now$"));
  EXPECT_TRUE(s.sim.wait_for("^ok help commands=[0-9]+$"));
}

// Wall-clock milliseconds since the epoch, the form in which DNP3 carries time. The elapsed-time
// checks use steady_clock instead, which clock adjustments do not move.
int64_t system_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Encodes a time as six bytes, low byte first, each with a leading space so that it can be
// appended to a request. 1577836860000 gives " 60 D2 67 5E 6F 01".
std::string time48(int64_t ms) {
  std::string out;
  char buf[4];
  for (int i = 0; i < 6; ++i) {
    std::snprintf(buf, sizeof buf, " %02X", static_cast<unsigned>((ms >> (8 * i)) & 0xFF));
    out += buf;
  }
  return out;
}

// The clock offset the simulator's status line reports.
int64_t clock_offset(Session& s) {
  s.sim.send("status");
  const auto line = s.sim.wait_for("^status station=0 .*clock_offset_ms=");
  EXPECT_TRUE(line) << s.sim.transcript();
  // 16 is the length of "clock_offset_ms=", so parsing starts at the number. INT64_MIN lies far
  // outside every tolerance used, so a missing line also fails the caller's check.
  return line ? std::stoll(line->substr(line->find("clock_offset_ms=") + 16)) : INT64_MIN;
}

TEST(SimDeviceFunctions, TimeWritesSetTheClockOffset) {
  Session s;
  s.start_up();
  // g50v1: the time now, an hour ahead.
  const int64_t ahead = int64_t{3600} * 1000;
  EXPECT_EQ(s.exchange("C1 02 32 01 07 01" + time48(system_ms() + ahead)), "C1 81 00 00");
  // The simulator keeps the difference from the host clock, about 3600000 ms here; 50 ms allows
  // for the time the exchange takes.
  EXPECT_NEAR(static_cast<double>(clock_offset(s)), ahead, 50);
  // g50v3: the time RECORD_CURRENT_TIME arrived, a minute behind; without a record it is refused.
  EXPECT_EQ(s.exchange("C2 02 32 03 07 01" + time48(system_ms())), "C2 81 00 04");
  // Taken just before RECORD_CURRENT_TIME (function 18) is sent, as the best estimate of when it
  // arrives.
  const int64_t recorded = system_ms();
  EXPECT_EQ(s.exchange("C3 18"), "C3 81 00 00");
  // Longer than the 50 ms tolerance on purpose: if the offset were counted from the arrival of the
  // write instead of the record, it would come out near -60100 and fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(s.exchange("C4 02 32 03 07 01" + time48(recorded - 60000)), "C4 81 00 00");
  EXPECT_NEAR(static_cast<double>(clock_offset(s)), -60000, 50);
  // DELAY_MEASURE: the outstation's own turnaround, a few ms at most.
  const auto measured = s.exchange("C5 17");
  // The first 24 characters are eight bytes: the response header, then g52v2 with a count of one.
  // The delay follows as a 16-bit number of milliseconds.
  EXPECT_EQ(measured.substr(0, 24), "C5 81 00 00 34 02 07 01 ");
  // Byte 8 is the low byte of that delay.
  EXPECT_LE(hex(measured)[8], 20);
}

TEST(SimDeviceFunctions, DelayFaultLengthensBothDirectionsButNotTheTurnaround) {
  Session s;
  s.start_up();
  s.command("fault delay:200");
  const auto start = std::chrono::steady_clock::now();
  const auto measured = s.exchange("C1 17");
  const auto round_trip = std::chrono::steady_clock::now() - start;
  // The 200 ms apply once to the request and once to the response. The reported turnaround must
  // leave them out, or a master would miscalculate the line delay.
  EXPECT_GE(round_trip, std::chrono::milliseconds(400));
  EXPECT_EQ(measured.substr(0, 24), "C1 81 00 00 34 02 07 01 ");
  EXPECT_LE(hex(measured)[8], 20);
}

TEST(SimDeviceFunctions, FreezeCopiesCountersAndFreezeClearZeroesThem) {
  Session s;
  s.start_up();
  s.command("set c 0 4242 1");
  // Counter 0 (g20v1, 4242 then 0) into frozen counter 0 (g21v1, 2000 before).
  const std::string read_frozen = "01 15 00 00 00 00";
  // substr(12) removes the four header bytes, whose IIN1 depends on waiting events. D0 07 00 00 is
  // 2000, the value before any freeze.
  EXPECT_EQ(s.exchange("C1" + read_frozen).substr(12), "15 01 00 00 00 01 D0 07 00 00");
  // Frozen counters of every class make events.
  EXPECT_EQ(s.exchange("C2 07 14 00 06"), "C2 81 0E 00");
  // 92 10 00 00 is 4242: the freeze copied the running counter into its frozen partner.
  EXPECT_EQ(s.exchange("C3" + read_frozen).substr(12), "15 01 00 00 00 01 92 10 00 00");
  // Function 09 freezes and then clears, so the running counter reads 0 in the next exchange.
  EXPECT_EQ(s.exchange("C4 09 14 00 06"), "C4 81 0E 00");
  EXPECT_EQ(s.exchange("C5 01 14 00 00 00 00").substr(12), "14 01 00 00 00 01 00 00 00 00");
  // The unanswered form: nothing comes back, and the next request is served.
  s.link.send_apdu(hex("C6 08 14 00 06"));
  // Function 08 sends no response, so the log line is the only sign that the freeze took place.
  EXPECT_TRUE(s.sim.wait_for("^freeze station=0 counters=10 clear=0$"));
  // The frozen value is now 0, because this second copy was made after the counter had been
  // cleared.
  EXPECT_EQ(s.exchange("C7" + read_frozen).substr(12), "15 01 00 00 00 01 00 00 00 00");
  EXPECT_EQ(s.exchange("C8 07 1E 00 06"), "C8 81 0E 02");  // only counters freeze
}

TEST(SimDeviceFunctions, RestartReportsItsDelayStaysSilentThenRestarts) {
  Session s({"--restart-delay", "300"});
  s.start_up();
  s.command("set ai 3 42.5");
  // Function 0D is a cold restart. 2C 01 is 300, the configured delay in milliseconds.
  EXPECT_EQ(s.exchange("C1 0D"), "C1 81 02 00 34 02 07 01 2C 01");  // an event of class 1 waits
  // Silent while restarting.
  s.link.send_apdu(hex("C2 01 3C 01 06"));
  // 150 ms ends well inside the 300 ms restart, so this wait cannot catch the null response that
  // follows it.
  auto during = s.link.apdu(std::chrono::milliseconds(150));
  EXPECT_FALSE(during);
  // Then the null unsolicited response with DEVICE_RESTART, and the database as it started.
  auto null_unsolicited = s.link.apdu();
  ASSERT_TRUE(null_unsolicited);
  // The control byte is skipped, so the check does not depend on the unsolicited sequence.
  EXPECT_EQ(to_hex(*null_unsolicited).substr(2), " 82 80 00");
  // Analog input 3 reads 103.5 (00 00 CF 42) and not the 42.5 set before: the restart discarded
  // the change.
  EXPECT_EQ(s.exchange("C3 01 1E 00 00 03 03").substr(12), "1E 05 00 03 03 01 00 00 CF 42");
}

TEST(SimOptions, DatabaseFileDefinesThePoints) {
  const std::string path = testing::TempDir() + "sim_database_test.json";
  {
    // The inner scope closes the stream, so the file is complete on disk before the simulator
    // reads it.
    std::ofstream out(path);
    // "static": 5 makes the analog inputs answer as g30v5, and "answer" gives both outputs a
    // standing refusal, seen below as status 07.
    out << R"({"ai": [{"values": [1.5, -2], "static": 5}], "bo": [{"count": 2, "answer": "LOCAL"}]})";
  }
  Session s({"--database", path});
  s.start_up();
  // Only the kinds in the file have points.
  EXPECT_EQ(s.exchange("C1 01 3C 01 06"),
            to_hex(hex("C1 81 00 00 1E 05 00 00 01 01 00 00 C0 3F 01 00 00 00 C0 0A 02 00 00 01 01 01")));
  EXPECT_EQ(s.exchange("C2 05 0C 01 17 01 01 03 01 64 00 00 00 64 00 00 00 00"),
            to_hex(hex("C2 81 00 00 0C 01 17 01 01 03 01 64 00 00 00 64 00 00 00 07")));
  std::remove(path.c_str());

  // The file has just been removed, so the simulator must not report itself ready.
  SimProcess bad({"--database", path});
  EXPECT_FALSE(bad.wait_for("^ready", 1000ms));
}

TEST(SimLink, AnswersLinkServicesAndIgnoresOtherAddresses) {
  Session s;
  // Takes the null response first; otherwise its bytes would be read as the answer to the link
  // request.
  ASSERT_TRUE(s.link.apdu());
  s.link.send_raw(hex("05 64 05 C9 0A 00 01 00 FE DA"));  // REQUEST_LINK_STATUS
  // A link service answer is a bare 10-byte header, sent from outstation 10 to master 1 with the
  // direction bit off.
  EXPECT_EQ(to_hex(s.link.raw_exact(10)),
            to_hex(dnp3::link::encode_frame(dnp3::link::LinkHeader::link_status(false, 1, 10), {})));
  s.link.send_raw(hex("05 64 05 C0 0A 00 01 00 B1 AC"));  // RESET_LINK_STATES
  EXPECT_EQ(to_hex(s.link.raw_exact(10)),
            to_hex(dnp3::link::encode_frame(dnp3::link::LinkHeader::ack(false, 1, 10), {})));
  // A read from master 2 is not answered.
  dnp3::transport::Segmenter segmenter;
  Bytes frame;
  // Built by hand because the link always sends as master 1; here the frame comes from source
  // address 2.
  segmenter.segment(hex("C1 01 3C 02 06"), [&](std::span<const uint8_t> seg) {
    dnp3::link::encode_frame(dnp3::link::LinkHeader::unconfirmed_user_data(true, 10, 2), seg, frame);
  });
  s.link.send_raw(frame);
  EXPECT_FALSE(s.link.apdu(300ms));
  EXPECT_TRUE(s.sim.seen("^link station=0 ignored dest=10 src=2"));
}

}  // namespace
