// SPDX-License-Identifier: Apache-2.0
#include "requests.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "point_values.h"
#include "request_builders.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace client {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The kinds build_read accepts. "dbi" passes the lookup but is refused there unless --extended was
// given.
constexpr std::array<std::string_view, 7> READ_KINDS = {"bi", "ai", "bo", "ao", "c", "fc", "dbi"};
constexpr uint32_t MAX_POINT_INDEX = UINT32_MAX;

// Accepts the text only when all of it is one decimal number within min and max. from_chars stops
// at the first character it can't use, so "12x" is caught by comparing `end`; an empty text, a
// leading blank or a leading plus sign sets `ec`, as does a value too large for T.
template <typename T>
std::optional<T> parse_number(std::string_view text, T min, T max) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
  return value;
}

// Identifiers start at 1, so 0 and negative numbers are refused like any other bad text.
std::optional<int64_t> parse_oid(const std::string& text) { return parse_number<int64_t>(text, 1, INT64_MAX); }

Built fail(std::string why) { return {"", std::move(why)}; }

// Starts {"op": OP[, "oid": OID]; the caller adds the rest and closes the object.
void open_request(Writer& w, const char* op, std::optional<int64_t> oid = std::nullopt) {
  w.StartObject();
  w.Key("op");
  w.String(op);
  // status, stop, add, and health for all outstations pass no identifier, and the member is then
  // left out rather than sent as null.
  if (oid) {
    w.Key("oid");
    w.Int64(*oid);
  }
}

// Closes just the one object that open_request opened, so a builder must have closed its own
// nested objects before calling this.
std::string finish(Writer& w, rapidjson::StringBuffer& buffer) {
  w.EndObject();
  return buffer.GetString();
}

// "0-9", "3,5,7" or "0-3,8" into the index texts, in the order written.
std::optional<std::vector<std::string>> parse_indexes(std::string_view text, size_t room, std::string& why) {
  // `text` is shortened as the items are consumed; this copy lets the message quote the whole
  // argument.
  const std::string written(text);
  std::vector<std::string> out;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const size_t dash = item.find('-');
    // Without a dash the whole item is the number and `last` equals `first`. An empty item, as in
    // "3,,5" or after a trailing comma, fails here because an empty text is no number; so does
    // "-5", whose part before the dash is empty.
    const auto first = parse_number<uint32_t>(item.substr(0, dash), 0, MAX_POINT_INDEX);
    const auto last =
        dash == std::string_view::npos ? first : parse_number<uint32_t>(item.substr(dash + 1), 0, MAX_POINT_INDEX);
    if (!first || !last || *last < *first) {
      why = "not indexes such as 0-9 or 3,5,7: '" + written + "'";
      return std::nullopt;
    }
    // The range holds last - first + 1 indexes, and >= takes care of the 1 without adding it,
    // which would wrap to 0 for 0-4294967295. With room for 10, 0-9 passes (9 < 10) and 0-10 is
    // refused. Checking before the loop keeps a huge range from being built, and keeps out.size()
    // from exceeding `room`, so the subtraction can't wrap.
    if (*last - *first >= room - out.size()) {
      why = "more than " + std::to_string(MAX_READ_INDEXES) + " indexes in one read";
      return std::nullopt;
    }
    // The counter is 64 bits wide because `last` may be the largest 32-bit number; a 32-bit
    // counter would wrap to 0 and never end the loop.
    for (uint64_t i = *first; i <= *last; ++i) out.push_back(std::to_string(i));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

// k=v,k=v into "config" members: null, true, false and integers as such, anything else as a text.
bool write_config(Writer& w, std::string_view text, std::string& why) {
  w.StartObject();
  // An empty text gives an empty object, and a trailing comma is accepted because nothing is left
  // after it, unlike in parse_indexes.
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // Only the first '=' separates, so "a=b=c" sets a to "b=c". The name may not be empty but the
    // value may, which sends an empty text. A value can't contain a comma, since commas were split
    // on before this.
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      why = "not a setting such as class1_period_s=5: '" + std::string(item) + "'";
      // Leaves the object open and the writer unfinished; callers must drop the buffer after a
      // false, as the ones here do by returning fail().
      return false;
    }
    const std::string key(item.substr(0, eq));
    const std::string value(item.substr(eq + 1));
    w.Key(key.c_str());
    // The first form that fits wins: "5" is sent as the number 5, while "5.5" is not an integer
    // and goes out as the text "5.5".
    if (value == "null") w.Null();
    else if (value == "true" || value == "false") w.Bool(value == "true");
    else if (const auto number = parse_number<int64_t>(value, INT64_MIN, INT64_MAX)) w.Int64(*number);
    else w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  w.EndObject();
  return true;
}

}  // namespace

// configure OID k=v,...
Built build_configure(const std::vector<std::string>& args, int64_t oid, Requests&) {
  if (args.size() != 1) return fail("configure needs OID and settings such as class1_period_s=5,name=feeder");
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, "configure", oid);
  w.Key("params");
  w.StartObject();
  w.Key("config");
  std::string why;
  if (!write_config(w, args[0], why)) return fail("configure: " + why);
  w.EndObject();
  return {finish(w, buffer), ""};
}

Built build_read(const std::vector<std::string>& words, int64_t oid, Requests&) {
  std::vector<std::string> args = words;
  // --extended: each value's time, and double-bit inputs (dbi).
  const auto flag = std::find(args.begin(), args.end(), "--extended");
  const bool extended = flag != args.end();
  if (extended) args.erase(flag);
  if (args.size() < 2 || args.size() % 2 != 0) return fail("read needs OID and pairs of KIND INDEXES");
  // A kind named twice gathers its indexes into one group, in the order first named.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  std::map<std::string, std::set<std::string>> seen;
  size_t total = 0;
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& kind = args[i];
    bool known = false;
    for (auto k : READ_KINDS) known = known || k == kind;
    if (!known || (kind == "dbi" && !extended)) {
      return fail("read: unknown kind '" + kind + "' (bi, ai, bo, ao, c or fc; dbi with --extended)");
    }
    std::string why;
    auto indexes = parse_indexes(args[i + 1], MAX_READ_INDEXES - total, why);
    if (!indexes) return fail("read: " + why);
    total += indexes->size();
    auto group = groups.begin();
    while (group != groups.end() && group->first != kind) ++group;
    if (group == groups.end()) group = groups.insert(groups.end(), {kind, {}});
    // A member name twice in one JSON object would be answered twice: name each index once.
    auto& named = seen[kind];
    for (std::string& index : *indexes)
      if (named.insert(index).second) group->second.push_back(std::move(index));
  }
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, "read", oid);
  w.Key("params");
  w.StartObject();
  if (extended) {
    w.Key("extended");
    w.Bool(true);
  }
  w.Key("points");
  w.StartObject();
  for (const auto& [kind, indexes] : groups) {
    w.Key(kind.c_str());
    w.StartObject();
    for (const std::string& index : indexes) {
      w.Key(index.c_str());
      w.Int(0);
    }
    w.EndObject();
  }
  w.EndObject();
  w.EndObject();
  return {finish(w, buffer), ""};
}

namespace {

// write OID bo 3=on 4=trip:select ao 1=250 2=12.5:float: a kind word switches the group for the
// INDEX=VALUE words after it (point_values.h). "operate" takes the same words.
Built build_points(const char* op, const std::vector<std::string>& args, int64_t oid, Requests& out) {
  size_t& points = out.commanded_points;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> by_kind;  // kind -> (index, JSON value)
  std::vector<std::string> kind_order;
  std::string kind;
  for (const std::string& word : args) {
    if (word == "bo" || word == "ao") {
      kind = word;
      if (!by_kind.count(kind)) kind_order.push_back(kind);
      by_kind[kind];
      continue;
    }
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return fail("write: '" + word + "' is neither bo, ao nor INDEX=VALUE");
    if (kind.empty()) return fail("write: name the kind (bo or ao) before '" + word + "'");
    const std::string index = word.substr(0, eq);
    const std::string value = word.substr(eq + 1);
    if (!parse_number<uint32_t>(index, 0, MAX_POINT_INDEX)) return fail("write: not a point index: '" + index + "'");
    std::string why;
    const auto json = kind == "bo" ? binary_output_value(value, why) : analog_output_value(value, why);
    if (!json) return fail(why);
    by_kind[kind].emplace_back(index, *json);
    ++points;
  }
  if (points == 0) return fail(std::string(op) + " needs OID and at least one point, such as bo 3=on or ao 1=250");
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, op, oid);
  w.Key("params");
  w.StartObject();
  w.Key("points");
  w.StartObject();
  for (const std::string& k : kind_order) {
    if (by_kind[k].empty()) continue;
    w.Key(k.c_str());
    w.StartObject();
    for (const auto& [index, json] : by_kind[k]) {
      w.Key(index.c_str());
      const auto type = json == "true" || json == "false" ? rapidjson::kTrueType
                        : json.front() == '{'             ? rapidjson::kObjectType
                                                          : rapidjson::kNumberType;
      w.RawValue(json.c_str(), json.size(), type);
    }
    w.EndObject();
  }
  w.EndObject();
  w.EndObject();
  return {finish(w, buffer), ""};
}

}  // namespace

Built build_write(const std::vector<std::string>& args, int64_t oid, Requests& out) {
  return build_points("write", args, oid, out);
}

Built build_operate(const std::vector<std::string>& args, int64_t oid, Requests& out) {
  return build_points("operate", args, oid, out);
}

namespace {

// Takes "FLAG VALUE" out of `args`; false when FLAG is there without a value.
bool take_option(std::vector<std::string>& args, const char* flag, std::optional<std::string>& value) {
  // An absent flag returns true and leaves `value` unset, so callers learn from the optional
  // whether the option was given.
  const auto at = std::find(args.begin(), args.end(), flag);
  if (at == args.end()) return true;
  if (at + 1 == args.end()) return false;
  // Copied out before the erase, which removes both words. The word after the flag is taken
  // whatever it is, even if it looks like another flag.
  value = *(at + 1);
  args.erase(at, at + 2);
  return true;
}

}  // namespace

Built build_add(const std::vector<std::string>& words, int64_t, Requests&) {
  std::vector<std::string> args = words;
  // --config k=v,...: the outstation's settings; --channel k=v,...: how it is reached.
  std::optional<std::string> config;
  std::optional<std::string> channel;
  if (!take_option(args, "--config", config)) return fail("add: --config needs settings such as class1_period_s=5");
  if (!take_option(args, "--channel", channel))
    return fail("add: --channel needs settings such as type=tcp,shared=true");
  // A serial line has no host and port: its device is in the channel; nor has an outstation that
  // dials in: the channel names the listener it calls.
  const bool dialin = channel && channel->find("type=dialin") != std::string::npos;
  const bool serial = dialin || (channel && channel->find("type=serial") != std::string::npos);
  const size_t wanted = serial ? 2 : 4;
  if (args.size() != wanted)
    return fail(dialin   ? "add with a dialin channel needs OUTSTATION MASTER --channel type=dialin,listen=..."
                : serial ? "add with a serial channel needs OUTSTATION MASTER --channel type=serial,device=..."
                         : "add needs HOST PORT OUTSTATION MASTER [--config SETTINGS] [--channel SETTINGS]");
  const size_t first = serial ? 0 : 2;
  const auto port = serial ? std::optional<int32_t>(0) : parse_number<int32_t>(args[1], 1, 65535);
  const auto outstation = parse_number<int32_t>(args[first], 0, 65535);
  const auto master = parse_number<int32_t>(args[first + 1], 0, 65535);
  if (!port) return fail("add: not a TCP port from 1 to 65535: '" + args[1] + "'");
  if (!outstation || !master) return fail("add: DNP3 addresses are numbers from 0 to 65535");
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, "add");
  w.Key("params");
  w.StartObject();
  if (!serial) {
    w.Key("ipaddr");
    w.String(args[0].c_str(), static_cast<rapidjson::SizeType>(args[0].size()));
    w.Key("ipport");
    w.Int(*port);
  }
  w.Key("outstation_addr");
  w.Int(*outstation);
  w.Key("master_addr");
  w.Int(*master);
  if (config) {
    w.Key("config");
    std::string why;
    if (!write_config(w, *config, why)) return fail("add: " + why);
  }
  if (channel) {
    w.Key("channel");
    std::string why;
    if (!write_config(w, *channel, why)) return fail("add: " + why);
  }
  w.EndObject();
  return {finish(w, buffer), ""};
}

Built build_scan(const std::vector<std::string>& args, int64_t oid, Requests&) {
  static const std::map<std::string, const char*> scan_types = {
      {"slow", "scan_slow"}, {"fast", "scan_fast"}, {"all", "scan_all"}};
  if (args.size() != 1 || !scan_types.count(args[0])) return fail("scan needs OID and one of slow, fast, all");
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, "scan", oid);
  w.Key("params");
  w.StartObject();
  w.Key("scan_type");
  w.String(scan_types.at(args[0]));
  w.EndObject();
  return {finish(w, buffer), ""};
}

// timesync OID [lan|non_lan|write]: without a method the agent chooses.
Built build_timesync(const std::vector<std::string>& args, int64_t oid, Requests&) {
  if (args.size() > 1 || (args.size() == 1 && args[0] != "lan" && args[0] != "non_lan" && args[0] != "write"))
    return fail("timesync needs OID and at most one of lan, non_lan, write");
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, "timesync", oid);
  w.Key("params");
  w.StartObject();
  if (!args.empty()) {
    w.Key("method");
    w.String(args[0].c_str());
  }
  w.EndObject();
  return {finish(w, buffer), ""};
}

// freeze OID [clear] [noack]
Built build_freeze(const std::vector<std::string>& args, int64_t oid, Requests&) {
  bool clear = false;
  bool ack = true;
  for (const std::string& word : args) {
    if (word == "clear" && !clear) clear = true;
    else if (word == "noack" && ack) ack = false;
    else return fail("freeze needs OID and at most the words clear and noack, not '" + word + "'");
  }
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, "freeze", oid);
  w.Key("params");
  w.StartObject();
  w.Key("clear");
  w.Bool(clear);
  w.Key("ack");
  w.Bool(ack);
  w.EndObject();
  return {finish(w, buffer), ""};
}

Built build_restart(const std::vector<std::string>& args, int64_t oid, Requests&) {
  if (args.size() != 1 || (args[0] != "cold" && args[0] != "warm")) return fail("restart needs OID and cold or warm");
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, "restart", oid);
  w.Key("params");
  w.StartObject();
  w.Key("type");
  w.String(args[0].c_str());
  w.EndObject();
  return {finish(w, buffer), ""};
}

namespace {

// Builds the requests that have no arguments beyond the OID. `with_params` adds an empty params
// object, which of the callers here only delete asks for.
Built build_plain(const char* op, std::optional<int64_t> oid, bool with_params) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, op, oid);
  if (with_params) {
    w.Key("params");
    w.StartObject();
    w.EndObject();
  }
  return {finish(w, buffer), ""};
}

}  // namespace

Built build_status(const std::vector<std::string>& args, int64_t, Requests&) {
  return args.empty() ? build_plain("status", std::nullopt, false) : fail("status takes no arguments");
}

Built build_stop(const std::vector<std::string>& args, int64_t, Requests&) {
  return args.empty() ? build_plain("stop", std::nullopt, false) : fail("stop takes no arguments");
}

// health [OID] [--stale]
Built build_health(const std::vector<std::string>& words, int64_t oid, Requests& out) {
  std::vector<std::string> args = words;
  const auto flag = std::find(args.begin(), args.end(), "--stale");
  if (flag != args.end()) {
    out.only_stale = true;
    args.erase(flag);
  }
  if (!args.empty()) return fail("health takes at most an OID and --stale");
  return build_plain("health", oid == 0 ? std::nullopt : std::optional<int64_t>(oid), false);
}

Built build_delete(const std::vector<std::string>& args, int64_t oid, Requests&) {
  return args.empty() ? build_plain("delete", oid, true) : fail("delete takes one OID");
}

Built build_describe(const std::vector<std::string>& args, int64_t oid, Requests&) {
  return args.empty() ? build_plain("describe", oid, false) : fail("describe takes one OID");
}

// events OID [--after SEQ] [--follow]: the first page's request; the rest is asked as it goes.
Built build_events(const std::vector<std::string>& rest, int64_t oid, Requests& out) {
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == "--follow") {
      out.follow = true;
    } else if (rest[i] == "--after" && i + 1 < rest.size()) {
      // Steps onto the value, so the message below quotes it and the loop does not read it as a
      // flag. An --after with nothing behind it fails the test above and gets the usage message.
      const auto after = parse_number<uint64_t>(rest[++i], 0, INT64_MAX);
      if (!after) return fail("events --after: not a sequence number: '" + rest[i] + "'");
      out.events_after = *after;
    } else {
      return fail("events takes OID [--after SEQ] [--follow]");
    }
  }
  // Written by hand without escaping, which works because both inserted values are integers. OID 7
  // with --after 42 gives {"op":"events","oid":7,"params":{"after":42}}; without --after,
  // events_after keeps its 0.
  return {R"({"op":"events","oid":)" + std::to_string(oid) + R"(,"params":{"after":)" +
              std::to_string(out.events_after) + "}}",
          ""};
}

// raw JSON ...: the words are the requests.
Built build_raw(const std::vector<std::string>& args, int64_t, Requests& out) {
  if (args.empty()) return fail("raw needs at least one JSON request");
  out.json.assign(args.begin(), args.end() - 1);
  return {args.back(), ""};
}

Requests build_requests(const std::vector<std::string>& words) {
  Requests out;
  if (words.empty()) {
    out.error = "no subcommand given";
    return out;
  }
  // A JSON request on its own is raw.
  const bool bare_json = words[0].starts_with("{");
  const SubcommandRow* row = find_subcommand(bare_json ? "raw" : words[0]);
  if (row == nullptr) {
    out.error = "unknown subcommand '" + words[0] + "'";
    return out;
  }
  out.subcommand = row->subcommand;
  std::vector<std::string> args(words.begin() + (bare_json ? 0 : 1), words.end());
  // An optional OID is there when the first word is no option.
  const bool has_oid = row->oid == OidArgument::REQUIRED ||
                       (row->oid == OidArgument::OPTIONAL && !args.empty() && !args[0].starts_with("-"));
  if (has_oid) {
    const auto oid = args.empty() ? std::nullopt : parse_oid(args[0]);
    if (!oid) {
      out.error = std::string(row->name) + ": " +
                  (args.empty() ? "no OID given" : "not an outstation identifier: '" + args[0] + "'");
      return out;
    }
    out.oid = *oid;
    args.erase(args.begin());
  }
  const Built built = row->build(args, out.oid, out);
  out.error = built.error;
  if (out.error.empty()) out.json.push_back(built.json);
  else out.json.clear();
  return out;
}

namespace {

// "3-9" into [3, 9], "7" into [7, 7]: 16-bit indexes.
std::optional<std::pair<uint16_t, uint16_t>> parse_index_range(std::string_view text) {
  const size_t dash = text.find('-');
  const auto first = parse_number<uint16_t>(text.substr(0, dash), 0, UINT16_MAX);
  const auto last =
      dash == std::string_view::npos ? first : parse_number<uint16_t>(text.substr(dash + 1), 0, UINT16_MAX);
  if (!first || !last || *last < *first) return std::nullopt;
  return std::pair{*first, *last};
}

void write_range(Writer& w, std::pair<uint16_t, uint16_t> range) {
  w.StartArray();
  w.Uint(range.first);
  w.Uint(range.second);
  w.EndArray();
}

}  // namespace

// attributes OID [VARIATION ...]: none reads them all.
Built build_attributes(const std::vector<std::string>& args, int64_t oid, Requests&) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, "attributes", oid);
  w.Key("params");
  w.StartObject();
  if (!args.empty()) {
    w.Key("variations");
    w.StartArray();
    for (const auto& word : args) {
      const auto v = parse_number<unsigned>(word, 1, 255);
      if (!v) return fail("attributes needs OID and variations from 1 to 255, not '" + word + "'");
      w.Uint(*v);
    }
    w.EndArray();
  }
  w.EndObject();
  return {finish(w, buffer), ""};
}

// poll OID gGvV [A-B|xN] ...: each object is a group and variation, then a range or a count.
Built build_poll(const std::vector<std::string>& args, int64_t oid, Requests&) {
  const char* usage = "poll needs OID and objects such as g30v0 0-9, g1v2 x5 or g2v0";
  if (args.empty()) return fail(usage);
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, "poll", oid);
  w.Key("params");
  w.StartObject();
  w.Key("objects");
  w.StartArray();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    const size_t v = word.find('v');
    if (word.size() < 4 || word[0] != 'g' || v == std::string_view::npos) return fail(usage);
    const auto group = parse_number<unsigned>(word.substr(1, v - 1), 0, 255);
    const auto variation = parse_number<unsigned>(word.substr(v + 1), 0, 255);
    if (!group || !variation) return fail(usage);
    w.StartObject();
    w.Key("group");
    w.Uint(*group);
    w.Key("variation");
    w.Uint(*variation);
    if (i + 1 < args.size() && args[i + 1][0] != 'g') {
      const std::string_view extent = args[++i];
      if (extent[0] == 'x') {
        const auto count = parse_number<unsigned>(extent.substr(1), 1, UINT16_MAX);
        if (!count) return fail(usage);
        w.Key("count");
        w.Uint(*count);
      } else {
        const auto range = parse_index_range(extent);
        if (!range) return fail(usage);
        w.Key("range");
        write_range(w, *range);
      }
    }
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return {finish(w, buffer), ""};
}

// assign-class OID CLASS KIND A-B|all ...
Built build_assign_class(const std::vector<std::string>& args, int64_t oid, Requests&) {
  const char* usage = "assign-class needs OID, a class 0 to 3 and points such as ai 0-9 or bi all";
  const auto event_class = args.empty() ? std::nullopt : parse_number<unsigned>(args[0], 0, 3);
  if (!event_class || args.size() < 3 || args.size() % 2 == 0) return fail(usage);
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  open_request(w, "assign_class", oid);
  w.Key("params");
  w.StartObject();
  w.Key("class");
  w.Uint(*event_class);
  w.Key("points");
  w.StartObject();
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    w.Key(args[i].c_str());
    if (args[i + 1] == "all") {
      w.String("all");
      continue;
    }
    const auto range = parse_index_range(args[i + 1]);
    if (!range) return fail(usage);
    write_range(w, *range);
  }
  w.EndObject();
  w.EndObject();
  return {finish(w, buffer), ""};
}

}  // namespace client
