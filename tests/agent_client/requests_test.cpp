// SPDX-License-Identifier: Apache-2.0
// Subcommand words into control requests, and replies into a verdict and a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply_view.h"
#include "requests.h"
#include "stale_rows.h"

namespace {

using client::Subcommand;

// A command line as the words after the program's name, with either the request it must become or
// a piece of the error it must give. The first word must be there, as the loop names the row after
// it.
struct RequestCase {
  std::vector<std::string> words;
  std::string json;  // empty: a usage error is expected
  // Looked for anywhere in the error. A row that expects an error has to fill it in, because an
  // empty part is found in every text, even in an empty error.
  std::string error_part = "";
};

// In a write, the parts after the colon are told apart by their form. In
// 6=pulse_off:250:750:x3:direct_no_ack the first bare number is on_ms, the second off_ms, x3 is
// the count and the word is the mode. That is why the third bare number of pulse:1:2:3 is refused.
// An analog value without a type has to be a 32-bit integer: 2.5 fails alone while 12.5:float
// passes, and 2147483648 is one above the largest.
TEST(ClientRequests, SubcommandsBuildTheRequestsTheAgentReads) {
  // The limit of 100000 indexes counts the whole command: 0-60000 is 60001 indexes, accepted by
  // itself, but ai and bi together make 120002. The range 0-4294967295 holds 4294967296 indexes, a
  // number that wraps to 0 in 32 bits, so it checks that the size is judged without overflow. A
  // serial channel changes how add reads its words: two numbers instead of host, port and two
  // numbers.
  const RequestCase cases[] = {
      {{"status"}, R"({"op":"status"})"},
      {{"health"}, R"({"op":"health"})"},
      {{"health", "4"}, R"({"op":"health","oid":4})"},
      {{"stop"}, R"({"op":"stop"})"},
      {{"delete", "2"}, R"({"op":"delete","oid":2,"params":{}})"},
      {{"add", "rtu-1.example", "20000", "10", "1"},
       R"({"op":"add","params":{"ipaddr":"rtu-1.example","ipport":20000,"outstation_addr":10,"master_addr":1}})"},
      {{"scan", "1", "slow"}, R"({"op":"scan","oid":1,"params":{"scan_type":"scan_slow"}})"},
      {{"scan", "1", "all"}, R"({"op":"scan","oid":1,"params":{"scan_type":"scan_all"}})"},
      // Ranges, lists, both at once; a kind named twice is one group and names each index once.
      {{"read", "1", "ai", "0-2", "bi", "3,5", "ai", "2,7"},
       R"({"op":"read","oid":1,"params":{"points":{"ai":{"0":0,"1":0,"2":0,"7":0},"bi":{"3":0,"5":0}}}})"},
      {{"read", "1", "fc", "1-1,9"}, R"({"op":"read","oid":1,"params":{"points":{"fc":{"1":0,"9":0}}}})"},
      {{"write", "1", "bo", "3=on", "4=off", "ao", "1=-250", "bo", "5=true"},
       R"({"op":"write","oid":1,"params":{"points":{"bo":{"3":true,"4":false,"5":true},"ao":{"1":-250}}}})"},
      {{"write", "1", "bo", "3=trip", "4=close:select", "5=pulse:500", "6=pulse_off:250:750:x3:direct_no_ack"},
       R"({"op":"write","oid":1,"params":{"points":{"bo":{"3":{"code":"TRIP"},"4":{"code":"CLOSE","mode":"select"},)"
       R"("5":{"code":"PULSE_ON","on_ms":500},"6":{"code":"PULSE_OFF","on_ms":250,"off_ms":750,"count":3,)"
       R"("mode":"direct_no_ack"}}}}})"},
      {{"write", "1", "ao", "2=12.5:float", "3=-7:int16:select", "4=1e3:double"},
       R"({"op":"write","oid":1,"params":{"points":{"ao":{"2":{"value":12.5,"type":"float"},)"
       R"("3":{"value":-7,"type":"int16","mode":"select"},"4":{"value":1000,"type":"double"}}}}})"},
      {{"raw", R"({"op": "x"})", "[1"}, R"({"op": "x"})"},
      {{"timesync", "1"}, R"({"op":"timesync","oid":1,"params":{}})"},
      {{"timesync", "1", "non_lan"}, R"({"op":"timesync","oid":1,"params":{"method":"non_lan"}})"},
      {{"freeze", "1"}, R"({"op":"freeze","oid":1,"params":{"clear":false,"ack":true}})"},
      {{"freeze", "1", "noack", "clear"}, R"({"op":"freeze","oid":1,"params":{"clear":true,"ack":false}})"},
      {{"restart", "2", "warm"}, R"({"op":"restart","oid":2,"params":{"type":"warm"}})"},
      // Settings: null, booleans and integers as such, anything else as a text.
      {{"add", "h", "20000", "10", "1", "--config",
        "class2_period_s=null,unsolicited=false,class1_period_s=5,name=RTU 7"},
       R"({"op":"add","params":{"ipaddr":"h","ipport":20000,"outstation_addr":10,"master_addr":1,)"
       R"("config":{"class2_period_s":null,"unsolicited":false,"class1_period_s":5,"name":"RTU 7"}}})"},
      // The channel: a shared TCP link, a serial line without host and port, and TLS.
      {{"add", "h", "4001", "11", "1", "--channel", "type=tcp,shared=true"},
       R"({"op":"add","params":{"ipaddr":"h","ipport":4001,"outstation_addr":11,"master_addr":1,)"
       R"("channel":{"type":"tcp","shared":true}}})"},
      {{"add", "12", "1", "--channel", "type=serial,device=/dev/ttyUSB0,baud=19200"},
       R"({"op":"add","params":{"outstation_addr":12,"master_addr":1,)"
       R"("channel":{"type":"serial","device":"/dev/ttyUSB0","baud":19200}}})"},
      // TLS: files by path or credential name, and server_name null as JSON's null.
      {{"add", "h", "20000", "10", "1", "--channel",
        "type=tls,ca_file=ca.pem,cert_file=m.pem,key_file=/k,server_name=null"},
       R"({"op":"add","params":{"ipaddr":"h","ipport":20000,"outstation_addr":10,"master_addr":1,)"
       R"("channel":{"type":"tls","ca_file":"ca.pem","cert_file":"m.pem","key_file":"/k","server_name":null}}})"},
      {{"configure", "2", "command_wait_ms=4000"},
       R"({"op":"configure","oid":2,"params":{"config":{"command_wait_ms":4000}}})"},
      {{"describe", "2"}, R"({"op":"describe","oid":2})"},
      {{"read", "1", "--extended", "dbi", "0"},
       R"({"op":"read","oid":1,"params":{"extended":true,"points":{"dbi":{"0":0}}}})"},
      {{"add", "h", "20000", "10", "1", "--config"}, "", "--config needs settings"},
      {{"configure", "2", "name"}, "", "not a setting such as class1_period_s=5: 'name'"},
      {{"describe", "2", "x"}, "", "describe takes one OID"},
      {{"read", "1", "dbi", "0"}, "", "dbi with --extended"},

      {{"launch"}, "", "unknown subcommand 'launch'"},
      {{"status", "1"}, "", "status takes no arguments"},
      {{"health", "1", "2"}, "", "at most an OID"},
      {{"delete"}, "", "no OID given"},
      {{"delete", "one"}, "", "not an outstation identifier: 'one'"},
      {{"delete", "0"}, "", "not an outstation identifier"},
      {{"add", "h", "20000", "10"}, "", "add needs HOST PORT OUTSTATION MASTER"},
      {{"add", "h", "20000", "12", "1", "--channel", "type=serial,device=/dev/ttyS0"},
       "",
       "add with a serial channel needs OUTSTATION MASTER"},
      {{"add", "h", "0", "10", "1"}, "", "not a TCP port"},
      {{"add", "h", "20000", "65536", "1"}, "", "numbers from 0 to 65535"},
      {{"scan", "1", "medium"}, "", "slow, fast, all"},
      {{"read", "1", "ai"}, "", "pairs of KIND INDEXES"},
      {{"read", "1", "xx", "0"}, "", "unknown kind 'xx'"},
      {{"read", "1", "ai", "5-2"}, "", "not indexes"},
      {{"read", "1", "ai", "1,,2"}, "", "not indexes such as 0-9 or 3,5,7: '1,,2'"},
      {{"read", "1", "ai", "-3"}, "", "not indexes"},
      {{"read", "1", "ai", "0-4294967295"}, "", "more than 100000 indexes"},
      {{"read", "1", "ai", "0-60000", "bi", "0-60000"}, "", "more than 100000 indexes"},
      {{"write", "1"}, "", "at least one point"},
      {{"timesync", "1", "gps"}, "", "at most one of lan, non_lan, write"},
      {{"freeze", "1", "clear", "clear"}, "", "not 'clear'"},
      {{"restart", "1"}, "", "cold or warm"},
      {{"restart"}, "", "no OID given"},
      {{"write", "1", "3=on"}, "", "name the kind"},
      {{"write", "1", "ai", "0=5"}, "", "neither bo, ao nor INDEX=VALUE"},
      {{"write", "1", "bo", "3=yes"}, "", "on, off, latch_on"},
      {{"write", "1", "bo", "3=trip:sbo"}, "", "'sbo' in 'trip:sbo' is neither a mode"},
      {{"write", "1", "bo", "3=pulse:1:2:3"}, "", "'3' in 'pulse:1:2:3' is neither"},
      {{"write", "1", "ao", "1=2.5"}, "", "32-bit integer"},
      {{"write", "1", "ao", "1=2.5:real"}, "", "'real' in '2.5:real' is neither a type"},
      {{"write", "1", "ao", "1=abc:float"}, "", "not a number: 'abc'"},
      {{"write", "1", "ao", "1=2147483648"}, "", "32-bit integer"},
      {{"write", "1", "bo", "x=on"}, "", "not a point index"},
      {{"raw"}, "", "at least one JSON request"},
  };
  for (const auto& c : cases) {
    const client::Requests r = client::build_requests(c.words);
    const std::string name = c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "");
    if (c.json.empty()) {
      EXPECT_NE(r.error.find(c.error_part), std::string::npos) << name << ": " << r.error;
      // A refused command line must leave no request behind, or a caller could send part of a
      // command.
      EXPECT_TRUE(r.json.empty()) << name;
    } else {
      EXPECT_EQ(r.error, "") << name;
      // An assertion, since the next line reads the first element.
      ASSERT_FALSE(r.json.empty()) << name;
      // Compared as text, so the order of the keys and the absence of blanks are part of what is
      // checked. The raw row passes a second argument, the broken [1, which must not cause an
      // error; the next test compares a full list of raw requests.
      EXPECT_EQ(r.json[0], c.json) << name;
    }
  }
}

TEST(ClientRequests, RawArgumentsAreSentAsTheyAreAndAWriteCountsItsPoints) {
  // There is no word raw here: a first word that is JSON stands for itself, whereas an unknown
  // plain word such as launch is an error.
  const auto raw = client::build_requests({"{}", R"({"op": "stop"})"});
  EXPECT_EQ(raw.subcommand, Subcommand::RAW);
  // The blank after the colon survives, which shows that the text is not parsed and written anew.
  EXPECT_EQ(raw.json, (std::vector<std::string>{"{}", R"({"op": "stop"})"}));
  // Points are summed over the kinds: two of bo and one of ao make 3.
  EXPECT_EQ(client::build_requests({"write", "1", "bo", "1=on", "2=off", "ao", "3=7"}).commanded_points, 3u);
}

// The flag does not reach the agent. build_requests makes the same request as for a plain health
// and sets only_stale, and keep_stale_rows then takes the other rows out of the reply.
TEST(ClientRequests, HealthStaleKeepsOnlyStaleRows) {
  const auto asked = client::build_requests({"health", "--stale"});
  EXPECT_TRUE(asked.only_stale);
  EXPECT_EQ(asked.json, std::vector<std::string>{R"({"op":"health"})"});
  // An OID still narrows the request itself when the flag follows it.
  EXPECT_EQ(client::build_requests({"health", "3", "--stale"}).json,
            std::vector<std::string>{R"({"op":"health","oid":3})"});
  EXPECT_FALSE(client::build_requests({"health", "3"}).only_stale);

  // One row of each sort. The stale one has a null age, so it also checks that null is carried
  // through as null.
  const std::string two = R"({"params": {"Outstations": {"1": {"oid": 1, "data_age_s": 13.0, "stale": false}, )"
                          R"("2": {"oid": 2, "data_age_s": null, "stale": true}}}})";
  const client::StaleRows stale = client::keep_stale_rows(two);
  EXPECT_TRUE(stale.any);
  // The reply is written anew without blanks, while the keys keep their order and each row its OID
  // as key.
  EXPECT_EQ(stale.reply, R"({"params":{"Outstations":{"2":{"oid":2,"data_age_s":null,"stale":true}}}})");
  const client::StaleRows fresh =
      client::keep_stale_rows(R"({"params": {"Outstations": {"1": {"oid": 1, "data_age_s": 13.0, "stale": false}}}})");
  EXPECT_FALSE(fresh.any);
  // With no row left, Outstations stays as an empty object, so the reply keeps its shape.
  EXPECT_EQ(fresh.reply, R"({"params":{"Outstations":{}}})");
  // An error reply passes as it came.
  const std::string failed = R"({"status": "ERROR", "message": "Health Failed"})";
  EXPECT_EQ(client::keep_stale_rows(failed).reply, failed);
  // any is false for an error reply too, so by itself it does not tell "nothing is stale" from
  // "the request failed".
  EXPECT_FALSE(client::keep_stale_rows(failed).any);
}

// A reply of the agent with the verdict and the exact text the client must make of it. The
// subcommand is part of the input because it decides the layout: the same kind of error is one
// readable line for a read and the untouched reply for raw.
struct ReplyCase {
  Subcommand subcommand;
  std::string reply;
  // The verdict on the command, not on the reply: a write whose reply carries no error status is
  // still false when one of its points reports ERROR or LOCAL.
  bool success;
  std::string text;
  // Keyed by the OID as text, like the rows of the reply. When left empty, the table gets no name
  // column.
  client::OutstationNames names = {};
};

// A column is as wide as its widest cell plus two blanks: SUCCESS has 7 letters, so MESSAGE starts
// 9 places after the start of RESULT. Empty cells at the end of a row add no trailing blanks. A
// null is shown as "-", and numbers keep the agent's spelling, so 30.0 does not become 30. A kind
// without points, as xx in the first read, adds no row.
TEST(ClientReplies, VerdictAndTableOfEachReply) {
  // A point's result may come as "state" or as "status", and both land in the RESULT column. The
  // TIME column appears when the points carry a time, counted in milliseconds since 1970:
  // 1765970000123 is 1765970000 seconds, which gives 11:13:20 on 2025-12-17, and the remaining 123
  // become the fraction. The last row is valid JSON and still refused, as a reply has to be an
  // object.
  const ReplyCase cases[] = {
      {Subcommand::STATUS, R"({"params": {"Outstations Connected": 0, "Outstations": {}}})", true,
       "Outstations Connected: 0\nOutstations: none\n"},
      {Subcommand::HEALTH,
       R"({"params": {"Outstations": {"1": {"oid": 1, "channel": "OPEN", "online": true, "data_age_s": 1.2, "iin": null}, )"
       R"("12": {"oid": 12, "channel": "OPENING", "online": false, "data_age_s": null, "iin": 32768}}}})",
       true,
       "oid  channel  online  data_age_s  iin\n"
       "1    OPEN     true    1.2         -\n"
       "12   OPENING  false   -           32768\n"},
      {Subcommand::READ,
       R"({"params": {"ai": {"3": {"value": 30.0, "flags": 1, "present": true}, "40": {"value": null, "flags": null, "present": false}}, "xx": {}}})",
       true,
       "KIND  INDEX  VALUE  FLAGS  PRESENT\n"
       "ai    3      30.0   1      true\n"
       "ai    40     -      -      false\n"},
      {Subcommand::WRITE,
       R"({"params": {"points": {"bo": {"3": {"state": "SUCCESS"}}, "ao": {"1": {"status": "SUCCESS"}}}}})", true,
       "KIND  INDEX  RESULT   MESSAGE  DETAIL\nbo    3      SUCCESS\nao    1      SUCCESS\n"},
      // A point not online, or refused by the outstation, fails the write though the reply is a success.
      {Subcommand::WRITE,
       R"({"params": {"points": {"bo": {"40": {"status": "ERROR", "message": "Point not written", "detail": "The specified point is not online"}}}}})",
       false,
       "KIND  INDEX  RESULT  MESSAGE            DETAIL\nbo    40     ERROR   Point not written  The specified point is "
       "not online\n"},
      {Subcommand::WRITE,
       R"({"params": {"points": {"bo": {"5": {"status": "LOCAL", "message": "Incorrect command", "detail": "Data point changed but not supported"}}}}})",
       false,
       "KIND  INDEX  RESULT  MESSAGE            DETAIL\nbo    5      LOCAL   Incorrect command  Data point changed but "
       "not supported\n"},
      {Subcommand::READ,
       R"({"status": "ERROR", "message": "Read Failed", "detail": "The specified outstation is not connected"})", false,
       "ERROR: Read Failed: The specified outstation is not connected\n"},
      {Subcommand::RAW, R"({"status": "ERROR", "msg": "Error parsing request", "detail": "x"})", false,
       R"({"status": "ERROR", "msg": "Error parsing request", "detail": "x"})"
       "\n"},
      {Subcommand::STOP, R"({"status": "SUCCESS"})", true, "SUCCESS\n"},
      {Subcommand::DEL, R"({"params": {"result": "Outstation Deleted"}})", true, "result: Outstation Deleted\n"},
      // Numbers inside a nested value stay numbers, written as the agent wrote them.
      {Subcommand::DESCRIBE,
       R"({"params": {"oid": 2, "config": {"class1_period_s": 20, "ratio": 30.0, "big": 1e+16, "name": "7"}}})", true,
       "oid: 2\nconfig: {\"class1_period_s\":20,\"ratio\":30.0,\"big\":1e+16,\"name\":\"7\"}\n"},
      // An extended read's times, in UTC; none came with a static poll's value.
      {Subcommand::READ,
       R"({"params": {"ai": {"3": {"value": 1.5, "flags": 1, "present": true, "time": null}}, )"
       R"("dbi": {"0": {"value": "DETERMINED_ON", "flags": 129, "present": true, "time": 1765970000123}}}})",
       true,
       "KIND  INDEX  VALUE          FLAGS  PRESENT  TIME\n"
       "ai    3      1.5            1      true     -\n"
       "dbi   0      DETERMINED_ON  129    true     2025-12-17T11:13:20.123Z\n"},
      // Tables of outstations name each after its oid; one without a name shows "-".
      {Subcommand::STATUS,
       R"({"params": {"Outstations Connected": 2, "Outstations": {"1": {"oid": 1, "Port": 20000}, )"
       R"("2": {"oid": 2, "Port": 20001}}}})",
       true,
       "Outstations Connected: 2\n"
       "oid  name     Port\n"
       "1    feeder7  20000\n"
       "2    -        20001\n",
       {{"1", "feeder7"}}},
      {Subcommand::STATUS, R"(not json)", false, "the agent's reply is not a JSON object: not json\n"},
      {Subcommand::STATUS, R"([1])", false, "the agent's reply is not a JSON object: [1]\n"},
  };
  for (const auto& c : cases) {
    // The names go in with the reply because the agent's rows carry the OID alone; view_reply
    // joins the two.
    const client::ReplyView view = client::view_reply(c.subcommand, c.reply, c.names);
    EXPECT_EQ(view.success, c.success) << c.reply;
    // An expectation and not an assertion, so one wrong layout does not hide the rows after it.
    EXPECT_EQ(view.text, c.text) << c.reply;
  }
}

}  // namespace
