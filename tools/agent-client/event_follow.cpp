// SPDX-License-Identifier: Apache-2.0
#include "event_follow.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "utc_text.h"

namespace client {
namespace {

using Value = rapidjson::Value;

// The most records one "events" request may ask for.
constexpr int PAGE = 10000;
// How long --follow waits for a frame before it simply waits again.
constexpr std::chrono::minutes FOLLOW_WAIT{10};

// run_events hands these to main, which exits with them unchanged, so they must agree with
// main.cpp's constants and the help text.
constexpr int EXIT_UNREACHABLE = 1;
constexpr int EXIT_ERROR_REPLY = 3;

// The writer adds no line breaks and escapes those inside strings, so a record always fits on one
// output line.
std::string json_text(const Value& v) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  v.Accept(w);
  return buffer.GetString();
}

// A missing member and a null one both show as "-". Strings come out without quotes, other values
// as their JSON text. `object` must be a JSON object, which FindMember requires.
std::string member_text(const Value& object, const char* name) {
  const auto m = object.FindMember(name);
  if (m == object.MemberEnd() || m->value.IsNull()) return "-";
  if (m->value.IsString()) return m->value.GetString();
  return json_text(m->value);
}

std::string utc_text(const Value& object, const char* name) {
  const auto m = object.FindMember(name);
  return m == object.MemberEnd() || !m->value.IsUint64() ? "-" : client::utc_text(m->value.GetUint64());
}

// Serves both the pages read back and the pushed records, so the table header appears once for the
// whole run, and not at all when there are no records. It keeps a reference to the stream, which
// must outlive it.
class Printer {
 public:
  Printer(bool table, std::ostream& out) : table_(table), out_(out) {}

  // In JSON form the record itself is changed: "oid" and "epoch" are added where it has none, and
  // values it already carries win. `alloc` must be the allocator of the document that owns the
  // record.
  void record(Value& record, rapidjson::Document::AllocatorType& alloc, int64_t oid, uint64_t epoch) {
    if (!table_) {
      if (!record.HasMember("oid")) record.AddMember("oid", Value(oid), alloc);
      if (!record.HasMember("epoch")) record.AddMember("epoch", Value(epoch), alloc);
      out_ << json_text(record) << '\n' << std::flush;
      return;
    }
    if (!header_done_) {
      row("SEQ", "KIND", "INDEX", "VALUE", "FLAGS", "TIME", "QUALITY", "RECEIVED", "UNSOL");
      header_done_ = true;
    }
    row(member_text(record, "seq"), member_text(record, "kind"), member_text(record, "index"),
        member_text(record, "value"), member_text(record, "flags"), utc_text(record, "time"),
        member_text(record, "time_quality"), utc_text(record, "received"), member_text(record, "unsolicited"));
  }

  // The JSON form passes the frame through untouched. The records it speaks of are not printed
  // here; run_events fetches them right after.
  void lost_frame(const std::string& frame, const Value& lost) {
    if (!table_) out_ << frame << '\n' << std::flush;
    else out_ << "(records after " << member_text(lost, "after") << " came too fast: read back)\n" << std::flush;
  }

  void dropped(uint64_t count, uint64_t after) {
    if (table_ && count > 0)
      out_ << "(" << count << " records after " << after << " were let go by the agent's retention)\n";
  }

 private:
  void row(const std::string& seq, const std::string& kind, const std::string& index, const std::string& value,
           const std::string& flags, const std::string& time, const std::string& quality, const std::string& received,
           const std::string& unsolicited) {
    char line[256];
    // Widths are minimums, so a longer value pushes the rest of its row to the right; snprintf
    // keeps the row within the buffer. The 24 of the two time columns is the length of a full
    // utc_text().
    std::snprintf(line, sizeof line, "%-8s %-5s %-6s %-15s %-5s %-24s %-14s %-24s %s\n", seq.c_str(), kind.c_str(),
                  index.c_str(), value.c_str(), flags.c_str(), time.c_str(), quality.c_str(), received.c_str(),
                  unsolicited.c_str());
    out_ << line << std::flush;
  }

  bool table_;
  std::ostream& out_;
  bool header_done_ = false;
};

// For outstation 1 after 0 this gives {"op": "events", "oid": 1, "params": {"after": 0, "limit":
// 10000}}. The inserted values are all integers, so nothing needs escaping.
std::string events_request(int64_t oid, uint64_t after) {
  return R"({"op": "events", "oid": )" + std::to_string(oid) + R"(, "params": {"after": )" + std::to_string(after) +
         R"(, "limit": )" + std::to_string(PAGE) + "}}";
}

// "after" maps each outstation to its own position, and JSON keys are strings, hence the quoted
// number: for outstation 1 after 7, {"op": "subscribe", "params": {"oids": [1], "after": {"1":
// 7}}}.
std::string subscribe_request(int64_t oid, uint64_t after) {
  const std::string id = std::to_string(oid);
  return R"({"op": "subscribe", "params": {"oids": [)" + id + R"(], "after": {")" + id + R"(": )" +
         std::to_string(after) + "}}}";
}

// An error reply is printed as it came; true when `reply` is one.
bool refused(const rapidjson::Document& reply, const std::string& text) {
  // A text that does not parse leaves the document null, so the first test catches it as well. The
  // order matters: operator[] may be used only once the member is known to exist.
  if (!reply.IsObject() || !reply.HasMember("params") || !reply["params"].IsObject()) {
    std::cerr << "dnp3-agent-client: " << text << '\n';
    return true;
  }
  return false;
}

uint64_t epoch_of(const Value& params) {
  const auto m = params.FindMember("epoch");
  return m != params.MemberEnd() && m->value.IsUint64() ? m->value.GetUint64() : 0;
}

// What a follow does after the connection broke: connect again, waiting longer after each failure.
constexpr std::chrono::milliseconds FIRST_RETRY{250};
constexpr std::chrono::milliseconds LONGEST_RETRY{5000};

// How a pass over one connection ended.
enum class Pass { FAILED, LINK_LOST };

class Follower {
 public:
  Follower(const EventsCommand& command, bool table, std::chrono::milliseconds timeout, std::ostream& out)
      : command_(command), timeout_(timeout), printer_(table, out), table_(table), out_(out), last_(command.after) {}

  // Reads back, then (with --follow) subscribes and prints each pushed record. Returns the exit
  // status, or LINK_LOST once something was printed or read and the connection broke.
  std::variant<int, Pass> pass(ControlLink& link) {
    if (const auto status = read_back(link); status) return *status;
    if (!command_.follow) return 0;
    const auto reply = link.exchange(subscribe_request(command_.oid, last_), timeout_);
    if (!reply) return lost(link);
    rapidjson::Document subscribed;
    subscribed.Parse(reply->c_str());
    if (refused(subscribed, *reply)) return EXIT_ERROR_REPLY;
    for (;;) {
      const auto frame = link.next_push(FOLLOW_WAIT);
      if (!frame) {
        if (link.timed_out()) continue;
        return lost(link);
      }
      rapidjson::Document d;
      d.Parse(frame->c_str());
      if (d.HasParseError() || !d.IsObject()) continue;
      if (d.HasMember("lost") && d["lost"].IsObject()) {
        printer_.lost_frame(*frame, d["lost"]);
        if (const auto status = read_back(link); status) return *status;
        continue;
      }
      if (!d.HasMember("event") || !d["event"].IsObject()) continue;
      Value& record = d["event"];
      const uint64_t seq = record.HasMember("seq") && record["seq"].IsUint64() ? record["seq"].GetUint64() : 0;
      // Records already read back after a "lost" frame come again as frames: shown once.
      if (seq <= last_) continue;
      last_ = seq;
      printer_.record(record, d.GetAllocator(), command_.oid, epoch_);
    }
  }

  bool reached() const { return reached_; }

 private:
  // Every retained record after the last one printed, page by page. A new epoch (an agent that
  // started again without its records) is told, and its records are read from its first.
  std::optional<std::variant<int, Pass>> read_back(ControlLink& link) {
    for (;;) {
      const auto reply = link.exchange(events_request(command_.oid, last_), timeout_);
      if (!reply) return lost(link);
      reached_ = true;
      rapidjson::Document d;
      d.Parse(reply->c_str());
      if (refused(d, *reply)) return EXIT_ERROR_REPLY;
      Value& params = d["params"];
      const uint64_t epoch = epoch_of(params);
      if (epoch_ != 0 && epoch != epoch_) {
        new_epoch(epoch);
        epoch_ = epoch;
        last_ = 0;
        continue;
      }
      epoch_ = epoch;
      printer_.dropped(params["lost"].GetUint64(), last_);
      Value& records = params["events"];
      for (auto& record : records.GetArray()) printer_.record(record, d.GetAllocator(), command_.oid, epoch);
      last_ = params["next"].GetUint64();
      if (records.Size() < static_cast<rapidjson::SizeType>(PAGE)) return std::nullopt;
    }
  }

  void new_epoch(uint64_t epoch) {
    if (table_)
      out_ << "(new epoch " << epoch
           << ": the agent started again without the records of before; from its first record)\n";
    else out_ << R"({"oid":)" << command_.oid << R"(,"new_epoch":)" << epoch << "}\n";
    out_ << std::flush;
  }

  std::variant<int, Pass> lost(ControlLink& link) {
    std::cerr << "dnp3-agent-client: " << link.error() << '\n';
    return reached_ && command_.follow ? std::variant<int, Pass>(Pass::LINK_LOST) : EXIT_UNREACHABLE;
  }

  EventsCommand command_;
  std::chrono::milliseconds timeout_;
  Printer printer_;
  bool table_;
  std::ostream& out_;
  uint64_t last_;       // the last seq printed (or passed over as lost)
  uint64_t epoch_ = 0;  // the epoch of those seqs; 0 before the first reply
  bool reached_ = false;
};

}  // namespace

int run_events(ControlLink& link, const AgentAddress& agent, const EventsCommand& command, bool table,
               std::chrono::milliseconds timeout, std::ostream& out) {
  Follower follower(command, table, timeout, out);
  std::unique_ptr<ControlLink> again;
  ControlLink* current = &link;
  std::chrono::milliseconds retry = FIRST_RETRY;
  for (;;) {
    const auto ended = follower.pass(*current);
    if (const int* status = std::get_if<int>(&ended)) return *status;
    // The agent went away (a restart, a stop): the follow goes on once it is back, after the last
    // seq printed.
    for (;;) {
      std::this_thread::sleep_for(retry);
      again = std::make_unique<ControlLink>();
      if (again->connect(agent.host, agent.port)) break;
      retry = std::min(retry * 2, LONGEST_RETRY);
    }
    std::cerr << "dnp3-agent-client: connected again\n";
    retry = FIRST_RETRY;
    current = again.get();
  }
}

}  // namespace client
