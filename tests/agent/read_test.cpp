// SPDX-License-Identifier: Apache-2.0
#include "agent_fixture.h"

namespace {

class Read : public AgentFixture {
 protected:
  // Fills the tables directly, with no handler involved. The flags are chosen so that some points
  // pass the online test and others fail it while still holding a value.
  Read() {
    PointTables& t = tables();
    // 0x81 comes back as 129 in the replies. Its extra high bit does not stop the value from being
    // given.
    report(t.binary, 0, 0x81, true);
    report(t.binary, 1, 0x01, false);
    // The online bit 0x01 is clear here, so the stored true must be withheld and the reply shows
    // null.
    report(t.binary, 2, 0x02, true);
    report(t.analog, 4, 0x01, 231.5);
    // The online bit is set, yet the reply still gives null: for this point that bit alone is not
    // enough, and 9.0 must not show up.
    report(t.analog, 5, 0x03, 9.0);  // online and restart
    report(t.analog, 7, 0x01, 20.0);
    report(t.counter, 0, 0x01, 10u);
    report(t.counter, 5, 0x01, 42u);
    report(t.frozen_counter, 2, 0x01, 7u);
    report(t.binary_output_status, 3, 0x81, true);
    report(t.analog_output_status, 1, 0x01, 12.0);
    // This point exists so that the refusal of group dbi below cannot be put down to an empty
    // table.
    report(t.double_bit_binary, 0, 0x01, dnp3::DoubleBit::DETERMINED_ON);
  }

  // Pastes the text into the request unquoted, so points must itself be valid JSON. This also lets
  // a test send the wrong type, such as a number in place of a group.
  std::string read(const std::string& points) {
    return ask(R"({"op": "read", "oid": 1, "params": {"points": )" + points + "}}");
  }
};

// A request text with its expected reply. The first two tests put only the points object in
// points, while the last one puts the whole request there.
struct Case {
  const char* points;
  const char* reply;
};

}  // namespace

TEST_F(Read, AnswersEachGroupFromItsTableWithTheOnlineTest) {
  // A null value has two meanings that present tells apart: bi 2 is stored but not online and
  // keeps its flags, while ai 9 is not stored and has null flags too. What the request puts beside
  // an index, be it 0, 1 or null, makes no difference. "07" is read as 7 and "+4" as 4, but the
  // reply uses the texts as keys. -1 and 70000 are integers outside the 16-bit index range, so
  // they are merely absent, whereas "4x" is no integer and gets a detail.
  const Case cases[] = {
      {R"({"bi": {"0": 0, "1": 0, "2": 0}})",
       R"({"params": {"bi": {"0": {"value": true, "flags": 129, "present": true}, )"
       R"("1": {"value": false, "flags": 1, "present": true}, "2": {"value": null, "flags": 2, "present": true}}}})"},
      {R"({"ai": {"4": 0, "5": 0, "9": 0}})",
       R"({"params": {"ai": {"4": {"value": 231.5, "flags": 1, "present": true}, )"
       R"("5": {"value": null, "flags": 3, "present": true}, "9": {"value": null, "flags": null, "present": false}}}})"},
      {R"({"c": {"0": 0, "5": 0}})", R"({"params": {"c": {"0": {"value": 10, "flags": 1, "present": true}, )"
                                     R"("5": {"value": 42, "flags": 1, "present": true}}}})"},
      {R"({"fc": {"2": null}})", R"({"params": {"fc": {"2": {"value": 7, "flags": 1, "present": true}}}})"},
      {R"({"bo": {"3": 1}})", R"({"params": {"bo": {"3": {"value": true, "flags": 129, "present": true}}}})"},
      {R"({"ao": {"1": 1}})", R"({"params": {"ao": {"1": {"value": 12.0, "flags": 1, "present": true}}}})"},
      // Index texts are kept as written; ones naming no point are simply not present.
      {R"({"ai": {"07": 0, "-1": 0, "70000": 0, "+4": 0}})",
       R"({"params": {"ai": {"07": {"value": 20.0, "flags": 1, "present": true}, )"
       R"("-1": {"value": null, "flags": null, "present": false}, )"
       R"("70000": {"value": null, "flags": null, "present": false}, )"
       R"("+4": {"value": 231.5, "flags": 1, "present": true}}}})"},
      {R"({"ai": {"4x": 0}})", R"({"params": {"ai": {"4x": {"value": null, "flags": null, "present": false, )"
                               R"("detail": "The point index must be a decimal integer"}}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.points), c.reply) << c.points;
}

TEST_F(Read, TheLastGroupDecidesAndOtherGroupsComeBackAsSent) {
  // The order of the groups matters. With xx last the whole read fails and the value of ai 4 is
  // not returned. With xx first it is handed back untouched and ai is answered. An empty group
  // gives no answer of its own, so bi alone ends in the "no response" error, while ahead of ai it
  // is simply echoed.
  const Case cases[] = {
      {R"({"xx": {"1": 0}})", R"({"status": "ERROR", "message": "Error Reading Points", )"
                              R"("detail": "Either Group xx or the points specified do not exist"})"},
      // Kinds without a group key cannot be read.
      {R"({"dbi": {"0": 0}})", R"({"status": "ERROR", "message": "Error Reading Points", )"
                               R"("detail": "Either Group dbi or the points specified do not exist"})"},
      {R"({"ai": {"4": 0}, "xx": {"1": 0}})", R"({"status": "ERROR", "message": "Error Reading Points", )"
                                              R"("detail": "Either Group xx or the points specified do not exist"})"},
      {R"({"xx": {"1": 0}, "ai": {"4": 0}})",
       R"({"params": {"xx": {"1": 0}, "ai": {"4": {"value": 231.5, "flags": 1, "present": true}}}})"},
      {R"({"bi": {}, "c": "", "fc": [], "ai": {"4": 0}})",
       R"({"params": {"bi": {}, "c": "", "fc": [], "ai": {"4": {"value": 231.5, "flags": 1, "present": true}}}})"},
      {R"({"bi": {}})", R"({"status": "ERROR", "message": "Internal error: no response"})"},
      {R"({"bi": 5})", R"({"status": "ERROR", "message": "Error Reading Points", )"
                       R"("detail": "The points of group bi must be an object of point indices"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.points), c.reply) << c.points;
}

TEST_F(Read, RequestsThatSelectNoOutstationOrNoPoints) {
  // Must outlive the cases, which keep only the pointers from c_str().
  const std::string not_connected =
      R"({"status": "ERROR", "message": "Read Failed", "detail": "The specified outstation is not connected"})";
  // A read needs an oid: leaving it out is refused just like an unknown one, whereas health then
  // covers all outstations. The text "1" and the list [1] do not count as the number 1. The
  // missing params and points are tested with a valid oid, so each case has one thing wrong.
  const Case cases[] = {
      {R"({"op": "read", "oid": 2, "params": {"points": {"ai": {"4": 0}}}})", not_connected.c_str()},
      {R"({"op": "read", "oid": "1", "params": {"points": {"ai": {"4": 0}}}})", not_connected.c_str()},
      {R"({"op": "read", "oid": [1], "params": {"points": {"ai": {"4": 0}}}})", not_connected.c_str()},
      {R"({"op": "read", "params": {"points": {"ai": {"4": 0}}}})", not_connected.c_str()},
      {R"({"op": "read", "oid": 1})",
       R"({"status": "ERROR", "message": "Read Failed", "detail": "The request has no \"params\" object"})"},
      {R"({"op": "read", "oid": 1, "params": {"points": [1]}})",
       R"({"status": "ERROR", "message": "Read Failed", )"
       R"("detail": "The request's \"params\" has no \"points\" object"})"},
      // 1.0 is the number 1; members of "params" other than "points" are not returned.
      {R"({"op": "read", "oid": 1.0, "params": {"tag": 5, "points": {"c": {"5": 0}}}})",
       R"({"params": {"c": {"5": {"value": 42, "flags": 1, "present": true}}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.points), c.reply) << c.points;
}
