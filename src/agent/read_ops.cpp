// SPDX-License-Identifier: Apache-2.0
// Point reads: "read".
#include <functional>
#include <string>
#include <string_view>

#include "agent/pending_reply.h"
#include "agent/point_index.h"
#include "agent/points_request.h"
#include "agent/read_points.h"
#include "server/connection.h"

namespace {

constexpr const char* BAD_INDEX = "The point index must be a decimal integer";

// What a read copies of one point while it holds the lock.
template <class V>
struct Snapshot {
  bool present = false;
  std::optional<uint8_t> flags;
  V value{};
  std::optional<uint64_t> time;
};

template <class V>
std::vector<Snapshot<V>> copy_points(const PointTable<V>& table, const std::vector<PointIndex>& indices) {
  std::vector<Snapshot<V>> points(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    const auto* record = indices[i].index ? table.find(*indices[i].index) : nullptr;
    if (record) points[i] = {true, record->flags, record->value, record->reported_time()};
  }
  return points;
}

template <class V>
json::Value value_json(const V& value) {
  return json::Value(value);
}
json::Value value_json(dnp3::DoubleBit value) { return json::Value(dnp3::DoubleBitToString(value)); }

template <class V>
bool online(const Snapshot<V>& point) {
  return is_online(point.flags);
}
bool online(const Snapshot<dnp3::DoubleBit>& point) { return is_double_bit_online(point.flags); }

// Roughly the text of one entry, so that a read's reply text is allocated once.
constexpr size_t ENTRY_TEXT_SIZE = 64;

// The entries as one text: each point's reply node would cost an allocation per point.
template <class V>
json::Raw format_points(const std::vector<Snapshot<V>>& points, const std::vector<PointIndex>& indices,
                        const std::vector<std::string>& texts, bool extended) {
  json::Raw entries;
  entries.text.reserve(2 + texts.size() * ENTRY_TEXT_SIZE);
  json::ObjectWriter listed(entries.text);
  for (size_t i = 0; i < texts.size(); ++i) {
    const Snapshot<V>& point = points[i];
    json::ObjectWriter entry(listed.key(texts[i]));
    entry.member("value", point.present && online(point) ? value_json(point.value) : json::Value());
    entry.member("flags", point.flags ? json::Value(*point.flags) : json::Value());
    entry.member("present", point.present);
    if (extended) entry.member("time", point.time ? json::Value(*point.time) : json::Value());
    if (!indices[i].decimal) entry.member("detail", BAD_INDEX);
    entry.close();
  }
  listed.close();
  return entries;
}

}  // namespace

json::Raw read_points(const Master& master, dnp3::PointKind kind, const std::vector<std::string>& value,
                      bool extended) {
  std::vector<PointIndex> indices;
  indices.reserve(value.size());
  for (const auto& text : value) indices.push_back(parse_point_index(text));
  // Records are copied under the master's lock and become JSON after it, so that the worker
  // thread never waits on the formatting.
  std::function<json::Raw()> format;
  master.read_points(kind, [&](const auto& table) {
    format = [points = copy_points(table, indices), &indices, &value, extended] {
      return format_points(points, indices, value, extended);
    };
  });
  return format();
}

namespace {

// The most reply text one entry takes besides its quoted index: ": " and ", " around it, and
// {"value": -2.2250738585072014e-308, "flags": null, "present": false}, with "time" and its 20
// digits when extended, and "detail" for an index that is not decimal.
constexpr size_t ENTRY_TEXT_MAX = 4 + 68;
constexpr size_t TIME_TEXT_MAX = 30;
constexpr size_t DETAIL_TEXT_MAX = 14 + std::char_traits<char>::length(BAD_INDEX);
// A group's name and braces, and the reply's envelope.
constexpr size_t GROUP_TEXT_MAX = 64;

// The most text a quoted name takes in the reply text form, which escapes all but printable ASCII.
size_t quoted_text_max(std::string_view name) {
  size_t size = 2;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    size += c == '"' || c == '\\' ? 2 : (u >= 0x20 && u < 0x7f ? 1 : 6);
  }
  return size;
}

// The most text the reply to these groups can take, known before any of it is built.
size_t reply_text_max(const json::Object& groups, bool extended) {
  size_t size = GROUP_TEXT_MAX;
  for (const auto& group : groups) {
    size += GROUP_TEXT_MAX;
    if (!group.value.is_object()) continue;
    for (const auto& point : group.value.as_object()) {
      size += quoted_text_max(point.name) + ENTRY_TEXT_MAX + (extended ? TIME_TEXT_MAX : 0) +
              (parse_point_index(point.name).decimal ? 0 : DETAIL_TEXT_MAX);
    }
  }
  return size;
}

}  // namespace

Task op_read(OpCall call) {
  json::Object* points = points_of(call);
  if (!points) return call.failed(NO_POINTS);
  const Master& master = *call.master;
  // With "extended": each entry's time, and double-bit inputs.
  const json::Value* extended_member = call.params.find("extended");
  const bool extended = extended_member && extended_member->is_bool() && extended_member->as_bool();

  // A reply past what a client may leave unread is refused before it is built.
  if (reply_text_max(*points, extended) > MAX_OUT_QUEUED) {
    return Reply::error(REPLY_TOO_LARGE, reply_too_large_detail());
  }
  PendingReply reply;
  for (auto& [group, requested] : *points) {
    if (is_empty_group(requested)) continue;
    if (!requested.is_object()) {
      reply.error("Error Reading Points", group_error(group));
      continue;
    }
    std::vector<std::string> indices;
    indices.reserve(requested.as_object().size());
    for (const auto& point : requested.as_object()) indices.push_back(point.name);
    const auto kind = parse_point_key(group);
    if (!kind || (*kind == dnp3::PointKind::DOUBLE_BIT_BINARY && !extended)) {
      reply.error("Error Reading Points", "Either Group " + group + " or the points specified do not exist");
      continue;
    }
    requested = read_points(master, *kind, indices, extended);
    reply.success();
  }
  return reply.reply(std::move(*points));
}
