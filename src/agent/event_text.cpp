// SPDX-License-Identifier: Apache-2.0
#include "agent/event_text.h"

#include <charconv>

#include "dnp3stack/enums.h"
#include "server/json.h"

namespace {

// Turns stored event records into JSON text, written straight onto the end of the caller's string
// instead of through a tree of JSON values. The list entries and the pushed frames share
// put_members, which leaves the object open so that a frame can add its outstation and epoch
// before closing it. Names and punctuation are fixed text and go out without escaping.
void put_uint(uint64_t value, std::string& out) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void put_int(int64_t value, std::string& out) {
  // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room and
  // its error code is not looked at.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// The value as "read" writes it for the same point group.
void put_value(const StoredEvent& r, std::string& out) {
  switch (r.kind) {
    case StoredEvent::Kind::BI:
    case StoredEvent::Kind::BO: out += r.value != 0 ? "true" : "false"; break;
    case StoredEvent::Kind::DBI:
      out += '"';
      // The mask keeps the low two bits, so the cast gets a value from 0 to 3 whatever was stored.
      out += dnp3::DoubleBitToString(static_cast<dnp3::DoubleBit>(static_cast<uint8_t>(r.value) & 3));
      out += '"';
      break;
    case StoredEvent::Kind::C:
    case StoredEvent::Kind::FC: put_uint(static_cast<uint64_t>(r.value), out); break;
    default: json::write(json::Value(r.value), out); break;
  }
}

// Members up to (not including) the closing brace; names and texts are plain ASCII.
void put_members(const StoredEvent& r, uint64_t seq, std::string& out) {
  out += "{\"seq\": ";
  put_uint(seq, out);
  out += ", \"kind\": \"";
  out += event_kind_text(r.kind);
  out += '"';
  // A lost record stands for no point, so it ends here, without index, value, flags or time.
  if (r.kind == StoredEvent::Kind::LOST) {
    out += ", \"count\": null, \"received\": ";
    put_uint(r.received, out);
    return;
  }
  out += ", \"index\": ";
  put_uint(r.index, out);
  out += ", \"value\": ";
  put_value(r, out);
  out += ", \"flags\": ";
  put_uint(r.flags, out);
  out += ", \"time\": ";
  // Without a time quality the stored time means nothing, and null keeps a reader from taking it
  // for a real time.
  if (r.quality == dnp3::EventTimeQuality::NONE) out += "null";
  else put_uint(r.time, out);
  out += ", \"time_quality\": \"";
  out += time_quality_text(r.quality);
  out += "\", \"received\": ";
  put_uint(r.received, out);
  out += ", \"unsolicited\": ";
  out += r.unsolicited ? "true" : "false";
}

}  // namespace

const char* event_kind_text(StoredEvent::Kind kind) {
  switch (kind) {
    case StoredEvent::Kind::BI: return "bi";
    case StoredEvent::Kind::DBI: return "dbi";
    case StoredEvent::Kind::BO: return "bo";
    case StoredEvent::Kind::C: return "c";
    case StoredEvent::Kind::FC: return "fc";
    case StoredEvent::Kind::AI: return "ai";
    case StoredEvent::Kind::AO: return "ao";
    case StoredEvent::Kind::LOST: return "lost";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn when a new kind is left out.
  return "lost";
}

const char* time_quality_text(dnp3::EventTimeQuality quality) {
  switch (quality) {
    case dnp3::EventTimeQuality::SYNCHRONIZED: return "synchronized";
    case dnp3::EventTimeQuality::UNSYNCHRONIZED: return "unsynchronized";
    case dnp3::EventTimeQuality::NONE: return "none";
  }
  return "none";
}

void write_event(const StoredEvent& record, uint64_t seq, std::string& out) {
  put_members(record, seq, out);
  out += '}';
}

void write_event_frame(const StoredEvent& record, uint64_t seq, int64_t oid, uint64_t epoch, std::string& out) {
  out += "{\"event\": ";
  put_members(record, seq, out);
  out += ", \"oid\": ";
  put_int(oid, out);
  out += ", \"epoch\": ";
  put_uint(epoch, out);
  // The first brace closes the event, which holds "oid" and "epoch" too, the second the frame
  // around it.
  out += "}}";
}

void write_lost_frame(int64_t oid, uint64_t after, std::string& out) {
  out += "{\"lost\": {\"oid\": ";
  put_int(oid, out);
  out += ", \"after\": ";
  put_uint(after, out);
  out += "}}";
}

uint64_t write_event_list(const EventSlice& slice, std::string& out) {
  // Reserved once from the estimate per record: 1000 records ask for 192002 octets beyond what
  // `out` holds.
  out.reserve(out.size() + 2 + slice.records.size() * EVENT_TEXT_SIZE);
  out += '[';
  uint64_t seq = slice.first_seq;
  for (const StoredEvent& record : slice.records) {
    if (seq != slice.first_seq) out += ", ";
    write_event(record, seq++, out);
  }
  out += ']';
  // For an empty slice this is first_seq itself, as no record moved it on.
  return seq;
}
