// SPDX-License-Identifier: Apache-2.0
#include "agent/health_text.h"

#include "monitor/dialin_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "server/json.h"

namespace {

// One entry's text at its longest: the names and separators (under 200 bytes), the oid twice and
// five counters (20 digits each at most), two ages, the IIN and a channel state name.
constexpr size_t ENTRY_TEXT_MAX = 512;

// The longest channel state name the entry takes as it stands.
constexpr size_t CHANNEL_TEXT_MAX = 32;

// Roughly the text of one entry, so that the listing is allocated once.
constexpr size_t ENTRY_TEXT_SIZE = 256;

// Writes into a buffer that ENTRY_TEXT_MAX bounds. An entry is the hot part of "health": its
// member names are fixed, so they go in as they stand instead of through the general writer.
class EntryText {
 public:
  explicit EntryText(char* at) : at(at) {}
  char* end() const { return at; }

  // A literal's length is known here, so the copy is a few moves.
  template <size_t N>
  EntryText& put(const char (&literal)[N]) {
    std::memcpy(at, literal, N - 1);
    at += N - 1;
    return *this;
  }
  EntryText& put(std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
    return *this;
  }
  EntryText& put(std::integral auto n) {
    at = std::to_chars(at, at + 20, n).ptr;
    return *this;
  }
  EntryText& put(bool b) { return b ? put("true") : put("false"); }
  // An age in tenths of a second, written in seconds with one decimal ("61.0", "1.2").
  EntryText& put_age(const std::optional<int64_t>& tenths) {
    if (!tenths) return put("null");
    return put(*tenths / 10).put('.').put(static_cast<char>('0' + *tenths % 10));
  }
  EntryText& put(char c) {
    *at++ = c;
    return *this;
  }
  EntryText& put(const std::optional<uint16_t>& n) {
    if (!n) return put("null");
    return put(*n);
  }

 private:
  char* at;
};

}  // namespace

void write_channel_error(std::string& out, const std::optional<LastChannelError>& error) {
  if (!error) {
    out += "null";
    return;
  }
  out += "{\"kind\": ";
  json::write_string(dnp3::ChannelErrorKindToString(error->kind), out);
  out += ", \"detail\": ";
  json::write_string(error->detail, out);
  out += ", \"at\": ";
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, error->at_ms).ptr);
  out += '}';
}

namespace {

// Appends `"oid": {...}` to a listing, after a separator unless it is the first.
void write_entry(std::string& out, bool first, int64_t oid, const OutstationHealth& h,
                 const std::optional<std::string>& file_transfer) {
  char buf[ENTRY_TEXT_MAX];
  EntryText text(buf);
  if (!first) text.put(", ");
  text.put("\"").put(oid).put("\": {\"oid\": ").put(oid);
  text.put(", \"channel\": ");
  // A state name is a short plain word and goes in as it stands; anything else through the writer.
  const std::string_view channel = h.channel;
  const bool plain = channel.size() <= CHANNEL_TEXT_MAX && std::all_of(channel.begin(), channel.end(), [](char c) {
                       return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
                     });
  if (plain) {
    text.put('"').put(channel).put('"');
  } else {
    out.append(buf, text.end());
    json::write_string(channel, out);
    text = EntryText(buf);
  }
  text.put(", \"online\": ")
      .put(h.online)
      .put(", \"data_age_s\": ")
      .put_age(h.data_age_tenths)
      .put(", \"integrity_age_s\": ")
      .put_age(h.integrity_age_tenths)
      .put(", \"iin\": ")
      .put(h.iin)
      .put(", \"connects\": ")
      .put(h.connects)
      .put(", \"disconnects\": ")
      .put(h.disconnects)
      .put(", \"timeouts\": ")
      .put(h.timeouts)
      .put(", \"bad_responses\": ")
      .put(h.bad_responses)
      .put(", \"unsolicited\": ")
      .put(h.unsolicited)
      .put(", \"stale\": ")
      .put(h.stale)
      .put(", \"responding\": ")
      .put(h.responding)
      .put(", \"last_channel_error\": ");
  out.append(buf, text.end());
  write_channel_error(out, h.last_channel_error);
  out += ", \"endpoint_conflicts\": ";
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, h.endpoint_conflicts).ptr);
  if (file_transfer) out.append(", \"file_transfer\": ").append(*file_transfer);
  out += '}';
}

}  // namespace

void write_health_reply(std::string& out, std::span<const HealthEntry> entries, const DialInListeners* dialin) {
  // The whole reply is written as text as it is made: a node per member would cost an allocation
  // each.
  constexpr std::string_view HEAD = R"({"params": {"Outstations": {)";
  constexpr std::string_view TAIL = "}}}";
  out.reserve(out.size() + HEAD.size() + TAIL.size() + entries.size() * ENTRY_TEXT_SIZE);
  out += HEAD;
  bool first = true;
  for (const HealthEntry& entry : entries) {
    write_entry(out, first, entry.oid, entry.health, entry.file_transfer);
    first = false;
  }
  if (dialin && !dialin->empty()) {
    out += "}";
    append_dialin_member(out, dialin->counts());
    out += "}}";
    return;
  }
  out += TAIL;
}
