// Point reads: "read".
#include <functional>

#include "agent/operations.h"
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

// The object of index text -> read entry, in request order, as reply text; nothing when
// `datatype` is not a readable group key.
std::optional<json::Raw> read_points(const Master& master, std::string_view datatype,
                                     const std::vector<std::string>& value) {
  std::vector<PointIndex> indices;
  indices.reserve(value.size());
  for (const auto& text : value) indices.push_back(parse_point_index(text));
  // Records are copied under the master's lock and become JSON after it, so that the worker
  // thread never waits on the formatting.
  std::function<json::Raw()> format;
  master.read_points(datatype, [&](const auto& table) {
    format = [points = copy_points(table, indices), &indices, &value] { return format_points(points, indices, value); };
  });
  if (!format) return std::nullopt;
  return format();
}

}  // namespace

Reply op_read(OpContext& ctx, Request& request) {
  auto front = points_request(ctx, request, "Read Failed");
  if (auto* refused = std::get_if<Reply>(&front)) return std::move(*refused);
  auto* asked = &std::get<PointsRequest>(front);
  const Master& master = ctx.registry.at(asked->oid);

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
    auto entries = read_points(master, group, indices);
    if (!entries) {
      reply.error("Error Reading Points", "Either Group " + group + " or the points specified do not exist");
      continue;
    }
    requested = std::move(*entries);
    reply.success();
  }
  return reply.reply(std::move(asked->points));
}
