// Point reads: "read".
#include <functional>

#include "agent/agent.h"
#include "agent/pending_reply.h"
#include "agent/point_index.h"
#include "agent/points_request.h"

namespace {

constexpr const char* BAD_INDEX = "The point index must be a decimal integer";

// What a read copies of one point while it holds the lock.
template <class V>
struct Snapshot {
  bool present = false;
  std::optional<uint8_t> flags;
  V value{};
};

template <class V>
std::vector<Snapshot<V>> copy_points(const PointTable<V>& table, const std::vector<PointIndex>& indices) {
  std::vector<Snapshot<V>> points(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    const auto* record = indices[i].index ? table.find(*indices[i].index) : nullptr;
    if (record) points[i] = {true, record->flags, record->value};
  }
  return points;
}

// Roughly the text of one entry, so that a read's reply text is allocated once.
constexpr size_t ENTRY_TEXT_SIZE = 64;

// The entries as one text: each point's reply node would cost an allocation per point.
template <class V>
json::Raw format_points(const std::vector<Snapshot<V>>& points, const std::vector<PointIndex>& indices,
                        const std::vector<std::string>& texts) {
  json::Raw entries;
  entries.text.reserve(2 + texts.size() * ENTRY_TEXT_SIZE);
  json::ObjectWriter listed(entries.text);
  for (size_t i = 0; i < texts.size(); ++i) {
    const Snapshot<V>& point = points[i];
    json::ObjectWriter entry(listed.key(texts[i]));
    entry.member("value", point.present && is_online(point.flags) ? json::Value(point.value) : json::Value());
    entry.member("flags", point.flags ? json::Value(*point.flags) : json::Value());
    entry.member("present", point.present);
    if (!indices[i].decimal) entry.member("detail", BAD_INDEX);
    entry.close();
  }
  listed.close();
  return entries;
}

}  // namespace

std::optional<json::Raw> Agent::read_points(int64_t oid, std::string_view datatype,
                                            const std::vector<std::string>& value) {
  std::vector<PointIndex> indices;
  indices.reserve(value.size());
  for (const auto& text : value) indices.push_back(parse_point_index(text));
  // Records are copied under the master's lock and become JSON after it, so that the worker
  // thread never waits on the formatting.
  std::function<json::Raw()> format;
  outstations.find(oid)->read_points(datatype, [&](const auto& table) {
    format = [points = copy_points(table, indices), &indices, &value] { return format_points(points, indices, value); };
  });
  if (!format) return std::nullopt;
  return format();
}

void Agent::handle_read(Request& request) {
  const auto asked = points_request(*this, request, "Read Failed");
  if (!asked) return;

  PendingReply reply;
  for (auto& [group, requested] : asked->points) {
    if (is_empty_group(requested)) continue;
    if (!requested.is_object()) {
      reply.error("Error Reading Points", group_error(group));
      continue;
    }
    std::vector<std::string> indices;
    indices.reserve(requested.as_object().size());
    for (const auto& point : requested.as_object()) indices.push_back(point.name);
    auto entries = read_points(asked->oid, group, indices);
    if (!entries) {
      reply.error("Error Reading Points", "Either Group " + group + " or the points specified do not exist");
      continue;
    }
    requested = std::move(*entries);
    reply.success();
  }
  reply.apply(request, std::move(asked->points));
}
