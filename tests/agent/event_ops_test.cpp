// SPDX-License-Identifier: Apache-2.0
// "events", "subscribe" and the push of records: the reply text of every kind and time form, the
// parameter errors, retention seen by a reader, and a subscriber's frames (resuming, "all", bound).
#include <string>
#include <vector>

#include "agent/event_push.h"
#include "agent_fixture.h"
#include "server/api.h"

namespace {

// The value is a double for all kinds; the reply turns it into a boolean, a word or a number
// according to the kind. With the defaults, quality NONE and time 0, the record has no time of its
// own and the reply shows "time": null.
dnp3::EventRecord event(dnp3::PointKind kind, uint16_t index, double value, uint8_t flags,
                        dnp3::EventTimeQuality quality = dnp3::EventTimeQuality::NONE, uint64_t time = 0) {
  dnp3::EventRecord r;
  r.kind = kind;
  r.index = index;
  r.value = value;
  r.flags = flags;
  r.timeQuality = quality;
  r.time = time;
  return r;
}

// The time of receipt is the same for all batches, so that whole replies can be compared as text.
// The two flags belong to the batch and not to a single record.
void append(EventStore& store, int64_t oid, const std::vector<dnp3::EventRecord>& records, bool unsolicited = false,
            bool overflow = false) {
  store.append(oid, dnp3::EventBatch{records, unsolicited, overflow}, 1700000000500);
}

class Events : public AgentFixture {
 protected:
  // The records of outstation 1 must be opened before a test appends to them, because a store
  // takes nothing for a run that is not open.
  Events() { agent_.records().open(1); }
  EventStore& store() { return agent_.records().memory(); }
  // The epoch is read back from the store, as these tests do not choose it; it has to be spliced
  // into any reply that is compared in full.
  std::string epoch() { return std::to_string(store().epoch()); }
};

}  // namespace

TEST_F(Events, EveryKindAndTimeFormAsReplyText) {
  using K = dnp3::PointKind;
  using Q = dnp3::EventTimeQuality;
  // The batch is marked as overflowed, so a "lost" record takes seq 1 ahead of the eight events,
  // which become 2 to 9. That is why "next" is 9 for eight events. The values sit at the edges of
  // their forms: 4294967295 is the largest 32-bit count and must come out whole, and the
  // double-bit state 2 becomes a word.
  append(store(), 1,
         {event(K::BINARY, 3, 0, 0x01, Q::SYNCHRONIZED, 1700000000100),
          event(K::BINARY, 3, 1, 0x81, Q::SYNCHRONIZED, 1700000000300),
          event(K::DOUBLE_BIT_BINARY, 1, 2, 0x81, Q::UNSYNCHRONIZED, 1700000000000),
          event(K::BINARY_OUTPUT_STATUS, 0, 1, 0x81), event(K::COUNTER, 2, 4294967295.0, 0x01),
          event(K::FROZEN_COUNTER, 4, 7, 0x01, Q::SYNCHRONIZED, 5), event(K::ANALOG, 0, 12.5, 0x01),
          event(K::ANALOG_OUTPUT_STATUS, 9, -3, 0x01)},
         /*unsolicited=*/true, /*overflow=*/true);
  const std::string tail = R"(, "received": 1700000000500, "unsolicited": true})";
  // Compared as one text, so the order of members matters too. Flags are printed in decimal (0x81
  // is 129), an analog value keeps a decimal point even when whole (-3.0) while a counter has none
  // (7), and "time" is null where the quality is "none". The marker's "count" is null, since the
  // overflow does not say how many events went missing.
  EXPECT_EQ(ask(R"({"op": "events", "oid": 1})"),
            R"({"params": {"epoch": )" + epoch() +
                R"(, "events": [{"seq": 1, "kind": "lost", "count": null, "received": 1700000000500}, )"
                R"({"seq": 2, "kind": "bi", "index": 3, "value": false, "flags": 1, "time": 1700000000100, )"
                R"("time_quality": "synchronized")" +
                tail +
                R"(, {"seq": 3, "kind": "bi", "index": 3, "value": true, "flags": 129, "time": 1700000000300, )"
                R"("time_quality": "synchronized")" +
                tail +
                R"(, {"seq": 4, "kind": "dbi", "index": 1, "value": "DETERMINED_ON", "flags": 129, )"
                R"("time": 1700000000000, "time_quality": "unsynchronized")" +
                tail +
                R"(, {"seq": 5, "kind": "bo", "index": 0, "value": true, "flags": 129, "time": null, )"
                R"("time_quality": "none")" +
                tail +
                R"(, {"seq": 6, "kind": "c", "index": 2, "value": 4294967295, "flags": 1, "time": null, )"
                R"("time_quality": "none")" +
                tail +
                R"(, {"seq": 7, "kind": "fc", "index": 4, "value": 7, "flags": 1, "time": 5, )"
                R"("time_quality": "synchronized")" +
                tail +
                R"(, {"seq": 8, "kind": "ai", "index": 0, "value": 12.5, "flags": 1, "time": null, )"
                R"("time_quality": "none")" +
                tail +
                R"(, {"seq": 9, "kind": "ao", "index": 9, "value": -3.0, "flags": 1, "time": null, )"
                R"("time_quality": "none")" +
                tail + R"(], "next": 9, "lost": 0}})");
}

TEST_F(Events, AfterAndLimitSelectTheRecords) {
  // Five separate appends give seq 1 to 5 with values 0 to 4; the numbering goes on from one batch
  // to the next.
  for (int i = 0; i < 5; ++i) append(store(), 1, {event(dnp3::PointKind::ANALOG, 0, i, 1)});
  // Boils a reply down to its seq digits, a space and the text from "next" onward, so "23" means
  // the records 2 and 3.
  const auto seqs = [&](const std::string& params) {
    const std::string reply = ask(R"({"op": "events", "oid": 1, "params": )" + params + "}");
    std::string found;
    // The searched text is seven characters long, so the digit after it is at + 7. One digit is
    // taken per record, which holds only while the seqs stay below 10.
    for (size_t at = reply.find("\"seq\": "); at != std::string::npos; at = reply.find("\"seq\": ", at + 1))
      found += reply[at + 7];
    return found + " " + reply.substr(reply.find("\"next\""));
  };
  // "after" is exclusive and "limit" counts records: after 1 with limit 2 gives 2 and 3, and
  // "next" is 3, the value to pass as the following "after".
  EXPECT_EQ(seqs(R"({"after": 1, "limit": 2})"), R"(23 "next": 3, "lost": 0}})");
  // A number written as 3.0 is still whole and is accepted, whereas 2.5 is refused in the test
  // below.
  EXPECT_EQ(seqs(R"({"after": 3.0})"), R"(45 "next": 5, "lost": 0}})");
  EXPECT_EQ(seqs(R"({"after": 5})"), R"( "next": 5, "lost": 0}})");
  // When nothing is newer, "next" repeats the "after" that was given, even one beyond the newest
  // record: 70 stays 70 although the last seq is 5.
  EXPECT_EQ(seqs(R"({"after": 70})"), R"( "next": 70, "lost": 0}})");
  EXPECT_EQ(seqs(R"({"limit": 10000})"), R"(12345 "next": 5, "lost": 0}})");
}

TEST_F(Events, RefusalsNameWhatIsWrong) {
  const std::string failed = R"({"status": "ERROR", "message": "Events Failed", "detail": )";
  // A missing oid gets the same answer as one that is not registered. The limits 0 and 10001 lie
  // just outside the accepted range, and the test above shows that 10000 itself is allowed.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"op": "events", "oid": 2})", R"("The specified outstation is not connected"})"},
      {R"({"op": "events"})", R"("The specified outstation is not connected"})"},
      {R"({"op": "events", "oid": 1, "params": 3})", R"("The request's \"params\" must be an object"})"},
      {R"({"op": "events", "oid": 1, "params": {"after": -1}})",
       R"("The parameter \"after\" must be a whole number of at least 0"})"},
      {R"({"op": "events", "oid": 1, "params": {"after": "5"}})",
       R"("The parameter \"after\" must be a whole number of at least 0"})"},
      {R"({"op": "events", "oid": 1, "params": {"limit": 0}})",
       R"("The parameter \"limit\" must be a whole number from 1 to 10000"})"},
      {R"({"op": "events", "oid": 1, "params": {"limit": 10001}})",
       R"("The parameter \"limit\" must be a whole number from 1 to 10000"})"},
      {R"({"op": "events", "oid": 1, "params": {"limit": 2.5}})",
       R"("The parameter \"limit\" must be a whole number from 1 to 10000"})"},
  };
  for (const auto& [request, detail] : cases) EXPECT_EQ(ask(request), failed + detail) << request;
  // Without a connection to push to, nobody can subscribe.
  EXPECT_EQ(
      ask(R"({"op": "subscribe", "params": {"oids": "all"}})"),
      R"({"status": "ERROR", "message": "Subscribe Failed", "detail": "Only a client connection can subscribe"})");
}

TEST_F(Events, DeletingAnOutstationDeletesItsRecords) {
  append(store(), 1, {event(dnp3::PointKind::ANALOG, 0, 1, 1)});
  // The reply is not looked at; the store is. After the delete its run must be unknown and not
  // merely empty, and its records must no longer count towards what the store retains.
  ask(R"({"op": "delete", "oid": 1})");
  EXPECT_FALSE(store().read(1, 0, 10).known);
  EXPECT_EQ(store().retained(), 0u);
}

TEST(EventsRetention, AReaderIsToldOfRecordsLetGoAndPassesOverThem) {
  // A separate agent with a budget of 1 MiB, so that the store can be filled past its capacity
  // with a modest number of records.
  Agent agent(Agent::WithoutServer{}, AgentOptions{.state_file = std::nullopt,
                                                   .concurrent = false,
                                                   .events_memory_mib = 1,
                                                   .events_file = std::nullopt,
                                                   .events_writer = {}});
  // Outstation 1 is registered only so that the request finds it; its stack master is an empty
  // pointer, because reading records needs no connection.
  agent.outstations().insert(1, std::make_unique<Master>(std::shared_ptr<dnp3::IMaster>()));
  agent.records().open(1);
  EventStore& store = agent.records().memory();
  const size_t room = store.capacity();
  const std::vector<dnp3::EventRecord> batch(1000, event(dnp3::PointKind::COUNTER, 0, 1, 1));
  // Appends in thousands until at least 5000 records more than the capacity have gone in. There is
  // one run only, so the records let go are its own oldest ones, seq 1 to dropped.
  for (size_t added = 0; added < room + 5000; added += batch.size()) append(store, 1, batch);
  const uint64_t dropped = store.dropped_total();
  ASSERT_GT(dropped, 0u);
  // The reader has seen up to seq 10, so it missed only what was dropped after that. If 6000 were
  // dropped, it gets seq 6001, "next" 6001 and "lost" 5990. A limit of 1 makes "next" equal to the
  // first seq still held.
  Request request(R"({"op": "events", "oid": 1, "params": {"after": 10, "limit": 1}})");
  agent.req_handler(request);
  const std::string reply = request.reply_text();
  // The comma ends the number, so that a longer seq starting with the same digits does not match.
  EXPECT_NE(reply.find("\"seq\": " + std::to_string(dropped + 1) + ","), std::string::npos) << reply;
  EXPECT_NE(reply.find("\"next\": " + std::to_string(dropped + 1) + ", \"lost\": " + std::to_string(dropped - 10)),
            std::string::npos)
      << reply;
}

namespace {

// A client that reads nothing until told to: what is pushed stays pending.
class HeldClient : public PushTarget {
 public:
  size_t push_pending() const override { return pending; }
  // One call may carry several frames, so the text is cut at each STX and its ETX. The pieces are
  // copied into strings because the view belongs to the caller. The pending count includes the
  // framing bytes.
  void push(std::string_view frames) override {
    pending += frames.size();
    for (size_t start = frames.find(api::STX); start != std::string_view::npos;
         start = frames.find(api::STX, start + 1)) {
      received.emplace_back(frames.substr(start + 1, frames.find(api::ETX, start) - start - 1));
    }
  }
  // Sets only the byte count back, as if the client had drained its connection; the frames already
  // recorded stay until a test clears them.
  void read_all() { pending = 0; }

  size_t pending = 0;
  std::vector<std::string> received;
};

std::vector<std::string> seqs_of(const std::vector<std::string>& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames) {
    // A "lost" frame is kept whole, so an unexpected one shows up in a comparison. In an event
    // frame the text before the number is 18 characters long and the first comma ends it: for seq
    // 3 the comma is at 19, which leaves one character, "3".
    if (f.starts_with("{\"lost\"")) out.push_back(f);
    else out.push_back(f.substr(18, f.find(',') - 18));
  }
  return out;
}

class Push : public ::testing::Test {
 protected:
  Push() {
    records.open(1);
    records.open(2);
  }
  // The fixed epoch 1234 lets a test compare a pushed frame in full. The records must be declared
  // before the store pointer and the push, as both are built from them and members are initialised
  // in the order of declaration.
  EventRecords records{RecordsOptions{}, 1234};
  EventStore* store = &records.memory();
  EventPush push{records, nullptr};
  HeldClient client;
};

}  // namespace

TEST_F(Push, ResumesAfterTheGivenSeqAndFollowsNewRecords) {
  for (int i = 0; i < 4; ++i) append(*store, 1, {event(dnp3::PointKind::ANALOG, 0, i, 1)});
  append(*store, 2, {event(dnp3::PointKind::ANALOG, 0, 9, 1)});
  // The client has already seen seq 2 of outstation 1 and does not ask for all outstations, so the
  // records of outstation 2 must not reach it.
  push.subscribe(client, {{1, 2}}, false);
  push.deliver();
  append(*store, 1, {event(dnp3::PointKind::ANALOG, 0, 5, 1)});
  append(*store, 2, {event(dnp3::PointKind::ANALOG, 0, 9, 1)});
  push.deliver();
  // Records 3 and 4 were there before the subscription and 5 came later; the second delivery goes
  // on from where the first stopped and repeats nothing.
  EXPECT_EQ(seqs_of(client.received), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(client.received[0],
            R"({"event": {"seq": 3, "kind": "ai", "index": 0, "value": 2.0, "flags": 1, "time": null, )"
            R"("time_quality": "none", "received": 1700000000500, "unsolicited": false, "oid": 1, "epoch": 1234}})");
  // From here on a delivery must leave the client alone, so the count stays at the three frames
  // received before.
  push.unsubscribe(&client);
  append(*store, 1, {event(dnp3::PointKind::ANALOG, 0, 6, 1)});
  push.deliver();
  EXPECT_EQ(client.received.size(), 3u);
}

TEST_F(Push, AllFollowsOutstationsAddedLater) {
  // Only outstation 1 is named with a position; the flag is what brings in the others.
  push.subscribe(client, {{1, 0}}, true);
  push.deliver();
  // Outstation 3 is opened after a delivery has already run, and both of its records must arrive,
  // from its seq 1 onward.
  records.open(3);
  append(*store, 3, {event(dnp3::PointKind::BINARY, 1, 1, 0x81), event(dnp3::PointKind::BINARY, 1, 0, 0x01)});
  push.deliver();
  ASSERT_EQ(client.received.size(), 2u);
  EXPECT_NE(client.received[1].find(R"("seq": 2, "kind": "bi")"), std::string::npos);
  EXPECT_NE(client.received[1].find(R"("oid": 3)"), std::string::npos);
}

TEST_F(Push, ASubscriberThatDoesNotReadIsBoundedAndToldWhereToReadBack) {
  push.subscribe(client, {{1, 0}}, false);
  push.deliver();
  const std::vector<dnp3::EventRecord> batch(1000, event(dnp3::PointKind::ANALOG, 0, 1, 1));
  // 20 batches of 1000 make 20000 records while the client reads nothing. Delivering after each
  // batch shows that the bound holds over many deliveries and not only within one.
  for (int i = 0; i < 20; ++i) {
    append(*store, 1, batch);
    push.deliver();
  }
  // The 64 bytes above the limit leave room for one "lost" frame, which takes about 38 bytes with
  // its framing.
  EXPECT_LE(client.pending, MAX_PUSH_PENDING + 64);
  std::vector<std::string> lost;
  for (const auto& f : client.received)
    if (f.starts_with("{\"lost\"")) lost.push_back(f);
  // The pushed seqs start at 1 and have no gaps, so their count is also the last seq pushed. The
  // "lost" frame must give that number as "after", the place from which "events" can read the
  // rest. It comes once, although later batches are passed over as well.
  const size_t pushed = client.received.size() - lost.size();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0], R"({"lost": {"oid": 1, "after": )" + std::to_string(pushed) + "}}");
  // Once it reads, it resumes with records newer than those passed over.
  client.read_all();
  client.received.clear();
  // The 20000 records before it make this one seq 20001. It is the only frame expected: what was
  // passed over is not pushed afterwards.
  append(*store, 1, {event(dnp3::PointKind::ANALOG, 0, 1, 1)});
  push.deliver();
  EXPECT_EQ(seqs_of(client.received), (std::vector<std::string>{"20001"}));
}
