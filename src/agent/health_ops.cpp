// Outstation health: "health".
#include <charconv>
#include <cstring>
#include <string_view>

#include "agent/agent.h"
#include "agent/request_members.h"

namespace {

// One entry's text at its longest: the names and separators (under 200 bytes), the oid and five
// counters (20 digits each at most), two ages, the IIN and a channel state name.
constexpr size_t ENTRY_TEXT_MAX = 512;

// Roughly the text of one entry, so that the listing is allocated once.
constexpr size_t ENTRY_TEXT_SIZE = 256;

// Writes into a buffer that ENTRY_TEXT_MAX bounds. An entry is the hot part of "health": its
// member names are fixed, so they go in as they stand instead of through the general writer.
class EntryText {
 public:
  explicit EntryText(char* at) : at(at) {}
  char* end() const { return at; }

  EntryText& put(std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
    return *this;
  }
  EntryText& put(std::integral auto n) {
    at = std::to_chars(at, at + 20, n).ptr;
    return *this;
  }
  EntryText& put(bool b) { return put(b ? std::string_view("true") : std::string_view("false")); }
  EntryText& put(const std::optional<double>& d) {
    if (!d) return put(std::string_view("null"));
    at = json::format_double(*d, at);
    return *this;
  }
  EntryText& put(const std::optional<uint16_t>& n) {
    if (!n) return put(std::string_view("null"));
    return put(*n);
  }

 private:
  char* at;
};

// Appends `"oid": {...}` to a listing, after a separator unless it is the first.
void write_entry(std::string& out, bool first, int64_t oid, const OutstationHealth& h) {
  char buf[ENTRY_TEXT_MAX];
  EntryText text(buf);
  text.put(std::string_view(first ? "\"" : ", \"")).put(oid).put(std::string_view("\": {\"oid\": ")).put(oid);
  text.put(std::string_view(", \"channel\": "));
  out.append(buf, text.end());
  // A state name is plain text, but it is not this file's to know that.
  json::write_string(h.channel, out);
  text = EntryText(buf);
  text.put(std::string_view(", \"online\": "))
      .put(h.online)
      .put(std::string_view(", \"data_age_s\": "))
      .put(h.data_age_s)
      .put(std::string_view(", \"integrity_age_s\": "))
      .put(h.integrity_age_s)
      .put(std::string_view(", \"iin\": "))
      .put(h.iin)
      .put(std::string_view(", \"connects\": "))
      .put(h.connects)
      .put(std::string_view(", \"disconnects\": "))
      .put(h.disconnects)
      .put(std::string_view(", \"timeouts\": "))
      .put(h.timeouts)
      .put(std::string_view(", \"bad_responses\": "))
      .put(h.bad_responses)
      .put(std::string_view(", \"unsolicited\": "))
      .put(h.unsolicited)
      .put(std::string_view(", \"stale\": "))
      .put(h.stale)
      .put(std::string_view("}"));
  out.append(buf, text.end());
}

}  // namespace

void Agent::handle_health(Request& request) {
  const json::Value* asked = request.req->find("oid");
  const auto now = clock();
  // The whole reply is written as text as it is made: a node per member would cost an allocation
  // each. It reads {"params": {"Outstations": {...}}}.
  constexpr std::string_view HEAD = R"({"params": {"Outstations": {)";
  constexpr std::string_view TAIL = "}}}";
  json::Raw reply;
  if (!asked || asked->is_null()) {
    reply.text.reserve(HEAD.size() + TAIL.size() + outstations.size() * ENTRY_TEXT_SIZE);
    reply.text += HEAD;
    bool first = true;
    for (const auto& [oid, master] : outstations) {
      write_entry(reply.text, first, oid, master->health(now));
      first = false;
    }
  } else {
    const auto oid = registered_oid(asked);
    if (!oid) {
      request.error("Health Failed", NOT_CONNECTED);
      return;
    }
    reply.text.reserve(HEAD.size() + TAIL.size() + ENTRY_TEXT_SIZE);
    reply.text += HEAD;
    write_entry(reply.text, true, *oid, outstations.find(*oid)->health(now));
  }
  reply.text += TAIL;
  request.resp = std::move(reply);
}
