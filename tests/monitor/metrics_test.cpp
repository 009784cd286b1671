// SPDX-License-Identifier: Apache-2.0
// GET /metrics read back line by line against the text exposition format (0.0.4): families with
// HELP and TYPE, samples grouped under them, label sets and values, and the bounded op label.
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "monitor_fixture.h"

using namespace std::chrono_literals;

namespace {

// Parses the text of GET /metrics into samples, family types and a list of faults, which the tests
// then query. Parsing goes on after a bad line, so one run reports every fault found, and a test
// first expects that list to be empty before it trusts the values. Names, labels and values stay
// strings with the label escapes undone, so the tests compare the exact text of a number, "61.0"
// and not 61. The tests drive the agent through control requests or its fake stack first and
// scrape afterwards, since a parsed page is a snapshot.
struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  std::string value;
};

struct Exposition {
  std::vector<Sample> samples;
  std::map<std::string, std::string> types;  // family -> type
  std::vector<std::string> faults;

  // The value of the one sample with this name and these labels among others; "" when none.
  std::string value(const std::string& name, const std::map<std::string, std::string>& with) const {
    // The first match in page order wins and labels not asked for are ignored, so an empty `with`
    // matches any sample of that name.
    for (const Sample& s : samples) {
      if (s.name != name) continue;
      bool all = true;
      // The count comes before at(), which would throw on a label the sample lacks. A label asked
      // for with an empty value must therefore be present and empty.
      for (const auto& [k, v] : with) all = all && s.labels.count(k) && s.labels.at(k) == v;
      if (all) return s.value;
    }
    return "";
  }
};

bool is_name(const std::string& n) {
  // The cast matters: isalpha on a negative char, as a UTF-8 byte can be, is undefined.
  if (n.empty() || !(isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_' || n[0] == ':')) return false;
  for (char c : n)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':')) return false;
  return true;
}

bool is_value(const std::string& v) {
  if (v == "+Inf" || v == "-Inf" || v == "NaN") return true;
  size_t used = 0;
  // stod throws on text with no number, the empty string included, and on one out of range.
  try {
    std::stod(v, &used);
  } catch (...) {
    return false;
  }
  // The whole text must be the number: "1 1700000000", a value with a timestamp, stops at 1 used
  // character and is refused.
  return used == v.size();
}

// The family a sample belongs to: a histogram's series carry a suffix.
std::string family_of(const std::string& name, const std::map<std::string, std::string>& types) {
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s = suffix;
    // The strict size comparison keeps the base name from being empty.
    if (name.size() > s.size() && name.ends_with(s)) {
      const std::string base = name.substr(0, name.size() - s.size());
      // The suffix is cut only when the base is already declared a histogram, so a counter whose
      // own name ends in _count remains its own family.
      if (types.count(base) && types.at(base) == "histogram") return base;
    }
  }
  return name;
}

// Three pieces of state check the grouping: `helped` is the family of the last HELP, `current`
// that of the last TYPE, and `closed` holds those that a later TYPE has ended.
Exposition parse(const std::string& text) {
  Exposition e;
  if (text.empty() || text.back() != '\n') e.faults.push_back("the text does not end with a line feed");
  std::istringstream in(text);
  std::string line, current, helped;
  std::set<std::string> closed;  // families whose samples are over
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    const std::string where = "line " + std::to_string(n) + ": " + line;
    // Both prefixes are 7 characters long, and their third character, H or T, tells them apart
    // below.
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
      std::istringstream words(line.substr(7));
      std::string name, rest;
      words >> name;
      // Takes the rest of the line, since a HELP text contains spaces.
      std::getline(words >> std::ws, rest);
      if (!is_name(name) || rest.empty()) e.faults.push_back("bad comment, " + where);
      if (line[2] == 'H') {
        helped = name;
      } else {
        static const std::set<std::string> TYPES{"counter", "gauge", "histogram", "summary", "untyped"};
        if (!TYPES.count(rest)) e.faults.push_back("unknown type, " + where);
        if (helped != name) e.faults.push_back("TYPE without HELP before it, " + where);
        if (e.types.count(name)) e.faults.push_back("family declared twice, " + where);
        e.types[name] = rest;
        // A new TYPE ends the block before it. With families A, B and then a sample of A, that
        // sample is both outside its block and a resumption of A.
        if (!current.empty()) closed.insert(current);
        current = name;
      }
      continue;
    }
    // Stricter than the format, which lets a reader skip blank lines and other comments.
    if (line.empty() || line[0] == '#') {
      e.faults.push_back("unexpected line, " + where);
      continue;
    }
    Sample s;
    size_t i = 0;
    while (i < line.size() && line[i] != '{' && line[i] != ' ') ++i;
    s.name = line.substr(0, i);
    if (i < line.size() && line[i] == '{') {
      ++i;
      while (i < line.size() && line[i] != '}') {
        const size_t eq = line.find('=', i);
        // Leaving the loop here keeps i on the label's first character, not on a brace, so the
        // check after the loop reports a bad label set.
        if (eq == std::string::npos || eq + 1 >= line.size() || line[eq + 1] != '"') break;
        const std::string label = line.substr(i, eq - i);
        std::string value;
        // Skips the equals sign and the opening quote.
        size_t j = eq + 2;
        for (; j < line.size() && line[j] != '"'; ++j) {
          // Steps over the escaped character as well, so that an escaped quote does not end the
          // value. The text a\"b becomes a"b.
          if (line[j] == '\\' && j + 1 < line.size()) {
            const char c = line[++j];
            if (c == 'n') value += '\n';
            else if (c == '\\' || c == '"') value += c;
            else e.faults.push_back("bad escape, " + where);
          } else {
            value += line[j];
          }
        }
        // j reaches the end of the line only when the closing quote is missing.
        if (j >= line.size() || !is_name(label) || s.labels.count(label)) e.faults.push_back("bad label, " + where);
        s.labels[label] = value;
        // After an unclosed quote i lies one past the line's size, so the tests below compare with
        // < and >= before they index.
        i = j + 1;
        if (i < line.size() && line[i] == ',') ++i;
      }
      if (i >= line.size() || line[i] != '}') {
        e.faults.push_back("bad label set, " + where);
        continue;
      }
      ++i;
    }
    if (i >= line.size() || line[i] != ' ') {
      e.faults.push_back("no value, " + where);
      continue;
    }
    // Everything after the single space is the value, so a second space or a timestamp makes
    // is_value fail.
    s.value = line.substr(i + 1);
    if (!is_name(s.name) || !is_value(s.value)) e.faults.push_back("bad sample, " + where);
    if (!s.name.starts_with("dnp3_agent_")) e.faults.push_back("outside the namespace, " + where);
    const std::string family = family_of(s.name, e.types);
    if (family != current) e.faults.push_back("sample outside its family's block, " + where);
    if (closed.count(family)) e.faults.push_back("family resumed, " + where);
    // A sample with faults is kept too; the fault list alone tells that the page is bad.
    e.samples.push_back(std::move(s));
  }
  return e;
}

class Metrics : public MonitorFixture {};

TEST_F(Metrics, EveryOutstationSeriesWithItsLabelsAndValues) {
  hear_from_outstation_1();
  // An address a client made up, with every character the format escapes.
  add(2, {"a\"b\\c\nd", 20002, 7, 3});

  const Exposition e = parse(get("/metrics"));
  // Comparing with an empty vector, not calling empty(), prints the faults themselves on failure.
  EXPECT_EQ(e.faults, std::vector<std::string>{});

  const std::map<std::string, std::string> one{
      {"oid", "1"}, {"endpoint", "127.0.0.1:20000"}, {"outstation_addr", "10"}, {"master_addr", "1"}};
  const std::map<std::string, std::string> two{
      {"oid", "2"}, {"endpoint", "a\"b\\c\nd:20002"}, {"outstation_addr", "7"}, {"master_addr", "3"}};
  struct Series {
    const char* name;
    const char* type;
    const char* of_one;
    const char* of_two;  // nullptr: no sample while the value is null
  };
  // The figures come from hear_from_outstation_1: an age of 1250 ms is shown as 1.3, and the IIN
  // bytes 0x80 and 0x02 as 0x8002, which is 32770. Outstation 2 was never heard from, so it is
  // offline and stale, its counters are 0 and its ages and IIN have no sample.
  const Series series[] = {
      {"dnp3_agent_outstation_online", "gauge", "1", "0"},
      {"dnp3_agent_outstation_stale", "gauge", "0", "1"},
      {"dnp3_agent_outstation_data_age_seconds", "gauge", "1.3", nullptr},
      {"dnp3_agent_outstation_integrity_age_seconds", "gauge", "61.0", nullptr},
      {"dnp3_agent_outstation_iin", "gauge", "32770", nullptr},
      {"dnp3_agent_outstation_connects_total", "counter", "2", "0"},
      {"dnp3_agent_outstation_disconnects_total", "counter", "1", "0"},
      {"dnp3_agent_outstation_timeouts_total", "counter", "3", "0"},
      {"dnp3_agent_outstation_bad_responses_total", "counter", "4", "0"},
      {"dnp3_agent_outstation_unsolicited_total", "counter", "5", "0"},
  };
  for (const Series& x : series) {
    EXPECT_EQ(e.types.count(x.name) ? e.types.at(x.name) : "", x.type) << x.name;
    EXPECT_EQ(e.value(x.name, one), x.of_one) << x.name;
    // A null pointer becomes "", which is what value() gives for a missing sample.
    EXPECT_EQ(e.value(x.name, two), x.of_two ? x.of_two : "") << x.name;
    for (const Sample& sample : e.samples) {
      if (sample.name == x.name) {
        // value() ignores extra labels, so the number of labels is checked here.
        EXPECT_EQ(sample.labels.size(), 4u) << x.name;
      }
    }
  }
  EXPECT_EQ(e.value("dnp3_agent_outstations", {}), "2");
  EXPECT_EQ(e.value("dnp3_agent_start_time_seconds", {}), "1700000000");
  EXPECT_EQ(e.types.at("dnp3_agent_control_connections"), "gauge");
}

TEST_F(Metrics, NameSetByConfigureIsShownAsInfoAndInTheListing) {
  add(2, {"10.0.0.2", 20002, 2, 1});
  const std::string reply = ask(R"({"op": "configure", "oid": 2, "params": {"config": {"name": "Feeder \"7\""}}})");
  ASSERT_EQ(reply.find("ERROR"), std::string::npos) << reply;

  const Exposition e = parse(get("/metrics"));
  EXPECT_EQ(e.faults, std::vector<std::string>{});
  EXPECT_EQ(e.types.at("dnp3_agent_outstation_info"), "gauge");
  EXPECT_EQ(e.value("dnp3_agent_outstation_info", {{"oid", "2"}, {"name", "Feeder \"7\""}}), "1");
  // An unnamed outstation still has an info sample, with an empty name label.
  EXPECT_EQ(e.value("dnp3_agent_outstation_info", {{"oid", "1"}, {"name", ""}}), "1");

  const std::string listing = get("/outstations");
  EXPECT_NE(listing.find(R"("outstation_addr": 2, "master_addr": 1, "name": "Feeder \"7\""})"), std::string::npos)
      << listing;
  // The first and last occurrence coincide only if there is one; the check above rules out that
  // there is none.
  EXPECT_EQ(listing.find(R"("name")"), listing.rfind(R"("name")")) << "only the named one has a name: " << listing;
}

TEST_F(Metrics, ACommandTheOutstationRefusedCountsAsRefused) {
  report(tables().binary_output_status, 3, 0x81, true);
  stack_->leaves = true;  // handed to the link at once, as a real stack does
  const std::string write = R"({"op": "write", "oid": 1, "params": {"points": {"bo": {"3": true}}}})";
  ask(write);  // carried out
  stack_->status = dnp3::CommandStatus::NOT_SUPPORTED;
  const std::string refused = ask(write);
  EXPECT_NE(refused.find(R"("status": "NOT_SUPPORTED")"), std::string::npos) << refused;
  // The status is still NOT_SUPPORTED from the step before, yet this write counts as an error and
  // not as refused.
  stack_->state = dnp3::CommandPointState::SELECT_MISMATCH;
  ask(write);  // the error form
  ask(R"({"op": "timesync", "oid": 1})");

  const Exposition e = parse(get("/metrics"));
  EXPECT_EQ(e.faults, std::vector<std::string>{});
  const auto requests = [&](const char* op, const char* result) {
    return e.value("dnp3_agent_control_requests_total", {{"op", op}, {"result", result}});
  };
  EXPECT_EQ(requests("write", "success"), "1");
  EXPECT_EQ(requests("write", "refused"), "1");
  EXPECT_EQ(requests("write", "error"), "1");
  // Each commanded point by what became of it: carried out, refused, and not carried out.
  const auto commands = [&](const char* result) {
    return e.value("dnp3_agent_command_outcomes_total", {{"result", result}});
  };
  EXPECT_EQ(commands("SUCCESS"), "1");
  EXPECT_EQ(commands("REFUSED"), "1");
  EXPECT_EQ(commands("FAILED"), "1");  // the select's echo differed
  EXPECT_EQ(e.types.at("dnp3_agent_command_outcomes_total"), "counter");
  // Under its own label, not "other".
  EXPECT_EQ(requests("timesync", "success") == "1" || requests("timesync", "error") == "1", true);
  // "0" and not "": the series is on the page before anything has been counted in it.
  EXPECT_EQ(requests("other", "success"), "0");
}

TEST_F(Metrics, OpLabelStaysBoundedWhateverClientsSend) {
  // Seven requests without a known op: an unknown name, a wrong case, a number, an object, no op
  // at all, an array and null. They all count under "other".
  const char* made_up[] = {
      R"({"op": "drop tables"})", R"({"op": "Health"})", R"({"op": 7})",   R"({"op": {"op": "read"}})",
      R"({"no": "op"})",          R"([1, 2])",           R"({"op": null})"};
  for (const char* request : made_up) ask(request);
  for (int i = 0; i < 3; ++i) ask(R"({"op": "health"})");
  // A known op that fails keeps its own label, which gives health 3 successes and 1 error.
  ask(R"({"op": "health", "oid": 99})");

  const Exposition e = parse(get("/metrics"));
  EXPECT_EQ(e.faults, std::vector<std::string>{});
  std::set<std::string> ops, results;
  for (const Sample& s : e.samples) {
    // The prefix takes in both the request counter and the duration histogram, which carry an op
    // label; only the counter has a result.
    if (!s.name.starts_with("dnp3_agent_control_request")) continue;
    ops.insert(s.labels.at("op"));
    if (s.labels.count("result")) results.insert(s.labels.at("result"));
  }
  // Equality, not inclusion: a label taken from a client would add an entry, and an op nobody has
  // sent yet must be listed already.
  EXPECT_EQ(ops, (std::set<std::string>{
                     "add",        "stop",        "delete",       "read",      "write",     "scan",       "status",
                     "health",     "timesync",    "freeze",       "restart",   "configure", "describe",   "events",
                     "subscribe",  "unsubscribe", "file_list",    "file_info", "file_read", "file_write", "file_delete",
                     "attributes", "poll",        "assign_class", "operate",   "other"}));
  EXPECT_EQ(results, (std::set<std::string>{"success", "error", "refused"}));
  const auto requests = [&](const char* op, const char* result) {
    return e.value("dnp3_agent_control_requests_total", {{"op", op}, {"result", result}});
  };
  EXPECT_EQ(requests("other", "error"), "7");
  EXPECT_EQ(requests("other", "success"), "0");
  EXPECT_EQ(requests("health", "success"), "3");
  EXPECT_EQ(requests("health", "error"), "1");

  // The histogram counts the same requests, its buckets rising to the +Inf one, which is _count.
  const std::string d = "dnp3_agent_control_request_duration_seconds";
  EXPECT_EQ(e.types.at(d), "histogram");
  for (const std::string op : {"health", "other", "add"}) {
    double last = 0;
    for (const Sample& s : e.samples) {
      if (s.name != d + "_bucket" || s.labels.at("op") != op) continue;
      // Relies on parse keeping the samples in page order. Buckets are cumulative, so a count
      // below the one before it is wrong.
      EXPECT_GE(std::stod(s.value), last) << op << " le=" << s.labels.at("le");
      last = std::stod(s.value);
    }
    EXPECT_EQ(e.value(d + "_bucket", {{"op", op}, {"le", "+Inf"}}), e.value(d + "_count", {{"op", op}})) << op;
  }
  // Failed requests are timed too: 3 successes and 1 error make 4.
  EXPECT_EQ(e.value(d + "_count", {{"op", "health"}}), "4");
  EXPECT_EQ(e.value(d + "_count", {{"op", "add"}}), "0");
}

}  // namespace
