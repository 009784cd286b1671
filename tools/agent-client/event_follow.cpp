// SPDX-License-Identifier: Apache-2.0
#include "event_follow.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "utc_text.h"

namespace client {
namespace {

using Value = rapidjson::Value;

// The most records one "events" request may ask for.
constexpr int PAGE = 10000;
// How long --follow waits for a frame before it simply waits again.
constexpr std::chrono::minutes FOLLOW_WAIT{10};

constexpr int EXIT_UNREACHABLE = 1;
constexpr int EXIT_ERROR_REPLY = 3;

std::string json_text(const Value& v) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  v.Accept(w);
  return buffer.GetString();
}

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

class Printer {
 public:
  Printer(bool table, std::ostream& out) : table_(table), out_(out) {}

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
    std::snprintf(line, sizeof line, "%-8s %-5s %-6s %-15s %-5s %-24s %-14s %-24s %s\n", seq.c_str(), kind.c_str(),
                  index.c_str(), value.c_str(), flags.c_str(), time.c_str(), quality.c_str(), received.c_str(),
                  unsolicited.c_str());
    out_ << line << std::flush;
  }

  bool table_;
  std::ostream& out_;
  bool header_done_ = false;
};

std::string events_request(int64_t oid, uint64_t after) {
  return R"({"op": "events", "oid": )" + std::to_string(oid) + R"(, "params": {"after": )" + std::to_string(after) +
         R"(, "limit": )" + std::to_string(PAGE) + "}}";
}

std::string subscribe_request(int64_t oid, uint64_t after) {
  const std::string id = std::to_string(oid);
  return R"({"op": "subscribe", "params": {"oids": [)" + id + R"(], "after": {")" + id + R"(": )" +
         std::to_string(after) + "}}}";
}

// An error reply is printed as it came; true when `reply` is one.
bool refused(const rapidjson::Document& reply, const std::string& text) {
  if (!reply.IsObject() || !reply.HasMember("params") || !reply["params"].IsObject()) {
    std::cerr << "dnp3-agent-client: " << text << '\n';
    return true;
  }
  return false;
}

}  // namespace

int run_events(ControlLink& link, const EventsCommand& command, bool table, std::chrono::milliseconds timeout,
               std::ostream& out) {
  Printer printer(table, out);
  uint64_t last = command.after;
  // Every retained record after `last`, page by page.
  const auto read_back = [&]() -> int {
    for (;;) {
      const auto reply = link.exchange(events_request(command.oid, last), timeout);
      if (!reply) {
        std::cerr << "dnp3-agent-client: " << link.error() << '\n';
        return EXIT_UNREACHABLE;
      }
      rapidjson::Document d;
      d.Parse(reply->c_str());
      if (refused(d, *reply)) return EXIT_ERROR_REPLY;
      Value& params = d["params"];
      const uint64_t epoch = params["epoch"].GetUint64();
      printer.dropped(params["lost"].GetUint64(), last);
      Value& records = params["events"];
      for (auto& record : records.GetArray()) printer.record(record, d.GetAllocator(), command.oid, epoch);
      last = params["next"].GetUint64();
      if (records.Size() < static_cast<rapidjson::SizeType>(PAGE)) return 0;
    }
  };
  if (const int status = read_back(); status != 0 || !command.follow) return status;

  const auto reply = link.exchange(subscribe_request(command.oid, last), timeout);
  if (!reply) {
    std::cerr << "dnp3-agent-client: " << link.error() << '\n';
    return EXIT_UNREACHABLE;
  }
  rapidjson::Document subscribed;
  subscribed.Parse(reply->c_str());
  if (refused(subscribed, *reply)) return EXIT_ERROR_REPLY;
  for (;;) {
    const auto frame = link.next_push(FOLLOW_WAIT);
    if (!frame) {
      if (link.timed_out()) continue;
      std::cerr << "dnp3-agent-client: " << link.error() << '\n';
      return EXIT_UNREACHABLE;
    }
    rapidjson::Document d;
    d.Parse(frame->c_str());
    if (d.HasParseError() || !d.IsObject()) continue;
    if (d.HasMember("lost") && d["lost"].IsObject()) {
      printer.lost_frame(*frame, d["lost"]);
      if (const int status = read_back(); status != 0) return status;
      continue;
    }
    if (!d.HasMember("event") || !d["event"].IsObject()) continue;
    Value& record = d["event"];
    const uint64_t seq = record.HasMember("seq") && record["seq"].IsUint64() ? record["seq"].GetUint64() : 0;
    // Records already read back after a "lost" frame come again as frames: shown once.
    if (seq <= last) continue;
    last = seq;
    printer.record(record, d.GetAllocator(), command.oid, 0);
  }
}

}  // namespace client
