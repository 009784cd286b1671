// SPDX-License-Identifier: Apache-2.0
#include "agent/outstation_settings.h"

#include "agent/object_params.h"
#include "agent/word_choice.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

namespace {

// Upper bounds that keep every period and delay far from overflow once in milliseconds.
constexpr int64_t MAX_PERIOD_S = 86'400'000;
// One hour, the ceiling for both reconnect delays.
constexpr int64_t MAX_DELAY_MS = 3'600'000;

using Fault = Result<void, SettingFault>;

tl::unexpected<SettingFault> must(std::string_view name, std::string_view what) {
  return failure(SettingFault{"config." + std::string(name) + " must be " + std::string(what)});
}

// Sets `field` to the word `v` stands for among `words`.
template <class E, size_t N>
Fault choose(const json::Value& v, const std::array<std::pair<std::string_view, E>, N>& words, E& field,
             std::string_view name, std::string_view what) {
  const auto chosen = word_choice(v, words);
  if (!chosen) return must(name, what);
  field = *chosen;
  return {};
}

// Both bounds are inclusive. A value that get_int doesn't give as an integer and one out of range
// both come back empty, so the caller gives one message for either.
std::optional<int64_t> integer_in(const json::Value& v, int64_t low, int64_t high) {
  const auto i = v.get_int();
  if (!i || *i < low || *i > high) return std::nullopt;
  return i;
}

Fault period(const json::Value& v, std::string_view name, std::optional<int64_t>& field) {
  if (v.is_null()) {
    field.reset();
    return {};
  }
  const auto s = integer_in(v, 1, MAX_PERIOD_S);
  if (!s) return must(name, "a positive integer of seconds (at most 86400000) or null");
  field = s;
  return {};
}

Fault integer(const json::Value& v, std::string_view name, int64_t low, int64_t high, int64_t& field) {
  const auto i = integer_in(v, low, high);
  if (!i) return must(name, "an integer from " + std::to_string(low) + " to " + std::to_string(high));
  field = *i;
  return {};
}

Fault boolean(const json::Value& v, std::string_view name, bool& field) {
  if (!v.is_bool()) return must(name, "true or false");
  field = v.as_bool();
  return {};
}

constexpr std::array<std::pair<std::string_view, CommandMode>, 2> COMMAND_MODES = {
    {{"direct", CommandMode::DIRECT}, {"select", CommandMode::SELECT}}};

// Finds the word for an enum value. A value missing from the table comes out as the first word, so
// the order of the entries matters.
template <class E, size_t N>
std::string_view word_of(const std::array<std::pair<std::string_view, E>, N>& words, E value) {
  for (const auto& [word, v] : words) {
    if (v == value) return word;
  }
  return words[0].first;
}

Fault name(const json::Value& v, std::optional<std::string>& field) {
  if (v.is_null()) {
    field.reset();
    return {};
  }
  const bool printable =
      v.is_string() && !v.as_string().empty() && v.as_string().size() <= MAX_NAME_LENGTH &&
      std::all_of(v.as_string().begin(), v.as_string().end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  if (!printable) return must("name", "a text of 1 to 64 printable characters or null");
  field = v.as_string();
  return {};
}

Fault assignments(const json::Value& v, std::vector<dnp3::ClassAssignment>& field) {
  if (v.is_null()) {
    field.clear();
    return {};
  }
  if (!v.is_array() || v.as_array().size() > MAX_ASSIGNMENTS)
    return must("assign_class", "a list of at most " + std::to_string(MAX_ASSIGNMENTS) + " class assignments or null");
  std::vector<dnp3::ClassAssignment> out;
  for (size_t i = 0; i < v.as_array().size(); ++i) {
    const auto& item = v.as_array()[i];
    const std::string where = "config.assign_class[" + std::to_string(i) + "]";
    if (!item.is_object()) return failure(SettingFault{where + " must be an object"});
    auto parsed = parse_class_assignment(item.as_object(), where);
    if (auto* bad = std::get_if<std::string>(&parsed)) return failure(SettingFault{*bad});
    out.push_back(std::move(std::get<dnp3::ClassAssignment>(parsed)));
  }
  field = std::move(out);
  return {};
}

using Setter = std::function<Fault(const json::Value&, OutstationConfig&)>;

const std::array<std::pair<std::string_view, Setter>, 16>& setters() {
  static const std::array<std::pair<std::string_view, Setter>, 16> all = {{
      {"class1_period_s", [](auto& v, auto& c) { return period(v, "class1_period_s", c.class1_period_s); }},
      {"class2_period_s", [](auto& v, auto& c) { return period(v, "class2_period_s", c.class2_period_s); }},
      {"class3_period_s", [](auto& v, auto& c) { return period(v, "class3_period_s", c.class3_period_s); }},
      {"all_classes_period_s",
       [](auto& v, auto& c) { return period(v, "all_classes_period_s", c.all_classes_period_s); }},
      {"response_timeout_ms",
       [](auto& v, auto& c) { return integer(v, "response_timeout_ms", 100, 60000, c.response_timeout_ms); }},
      {"keep_alive_s", [](auto& v, auto& c) { return integer(v, "keep_alive_s", 1, 86400, c.keep_alive_s); }},
      {"command_wait_ms",
       [](auto& v, auto& c) { return integer(v, "command_wait_ms", 500, 60000, c.command_wait_ms); }},
      {"reconnect_min_ms",
       [](auto& v, auto& c) { return integer(v, "reconnect_min_ms", 100, MAX_DELAY_MS, c.reconnect_min_ms); }},
      {"reconnect_max_ms",
       [](auto& v, auto& c) { return integer(v, "reconnect_max_ms", 100, MAX_DELAY_MS, c.reconnect_max_ms); }},
      {"time_sync",
       [](auto& v, auto& c) {
         return choose(v, TIME_SYNC_WORDS, c.time_sync, "time_sync", "\"none\", \"lan\", \"non_lan\" or \"write\"");
       }},
      {"command_mode",
       [](auto& v, auto& c) {
         return choose(v, COMMAND_MODES, c.command_mode, "command_mode", "\"direct\" or \"select\"");
       }},
      {"unsolicited", [](auto& v, auto& c) { return boolean(v, "unsolicited", c.unsolicited); }},
      {"mark_comm_lost", [](auto& v, auto& c) { return boolean(v, "mark_comm_lost", c.mark_comm_lost); }},
      {"name", [](auto& v, auto& c) { return name(v, c.name); }},
      {"read_attributes", [](auto& v, auto& c) { return boolean(v, "read_attributes", c.read_attributes); }},
      {"assign_class", [](auto& v, auto& c) { return assignments(v, c.assign_class); }},
  }};
  return all;
}

// The rules between members, once all are applied.
Fault check_whole(const OutstationConfig& c) {
  if (c.command_wait_ms < c.response_timeout_ms) {
    return failure(SettingFault{"config.command_wait_ms must be at least config.response_timeout_ms"});
  }
  if (c.command_mode == CommandMode::SELECT && c.command_wait_ms < 2 * c.response_timeout_ms) {
    return failure(SettingFault{
        "config.command_wait_ms must be at least twice config.response_timeout_ms when config.command_mode is "
        "\"select\""});
  }
  if (c.reconnect_max_ms < c.reconnect_min_ms) {
    return failure(SettingFault{"config.reconnect_max_ms must be at least config.reconnect_min_ms"});
  }
  return {};
}

json::Value optional_json(const std::optional<int64_t>& v) { return v ? json::Value(*v) : json::Value(); }

}  // namespace

Result<OutstationConfig, SettingFault> apply_config(const json::Value& config, OutstationConfig start) {
  if (!config.is_object()) return failure(SettingFault{"config must be an object"});
  for (const auto& m : config.as_object()) {
    const auto& all = setters();
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.first == m.name; });
    if (it == all.end()) {
      std::string named;
      json::write_string(m.name, named);
      return failure(SettingFault{"config has an unknown member " + named});
    }
    if (auto applied = it->second(m.value, start); !applied) return failure(std::move(applied.error()));
  }
  if (auto whole = check_whole(start); !whole) return failure(std::move(whole.error()));
  return start;
}

json::Object config_json(const OutstationConfig& c) {
  json::Object out{{"class1_period_s", optional_json(c.class1_period_s)},
                   {"class2_period_s", optional_json(c.class2_period_s)},
                   {"class3_period_s", optional_json(c.class3_period_s)},
                   {"all_classes_period_s", optional_json(c.all_classes_period_s)},
                   {"response_timeout_ms", c.response_timeout_ms},
                   {"keep_alive_s", c.keep_alive_s},
                   {"command_wait_ms", c.command_wait_ms},
                   {"reconnect_min_ms", c.reconnect_min_ms},
                   {"reconnect_max_ms", c.reconnect_max_ms},
                   {"time_sync", time_sync_word(c.time_sync)},
                   {"command_mode", word_of(COMMAND_MODES, c.command_mode)},
                   {"unsolicited", c.unsolicited},
                   {"mark_comm_lost", c.mark_comm_lost},
                   {"name", c.name ? json::Value(*c.name) : json::Value()}};
  // Shown only when set, so that the config of an outstation without them reads as before.
  if (c.read_attributes) out.set("read_attributes", true);
  if (!c.assign_class.empty()) {
    json::Array list;
    for (const auto& a : c.assign_class) list.push_back(class_assignment_json(a));
    out.set("assign_class", std::move(list));
  }
  return out;
}

// Works on its own copy of `earlier` and checks nothing. Members missing from `later` stay, and a
// null in it is set like any other value.
json::Object merge_config(json::Object earlier, const json::Object& later) {
  for (const auto& m : later) earlier.set(m.name, m.value);
  return earlier;
}
