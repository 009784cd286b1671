// Point reads: "read".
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
json::Object read_table(std::mutex& lock, const PointTable<V>& table, const std::vector<std::string>& texts) {
  std::vector<PointIndex> indices;
  indices.reserve(texts.size());
  for (const auto& text : texts) indices.push_back(parse_point_index(text));

  std::vector<Snapshot<V>> points(texts.size());
  {
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < indices.size(); ++i) {
      const auto* record = indices[i].index ? table.find(*indices[i].index) : nullptr;
      if (record) points[i] = {true, record->flags, record->value};
    }
  }

  json::Object entries;
  entries.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const Snapshot<V>& point = points[i];
    json::Object entry;
    entry.reserve(4);
    entry.append("value", point.present && is_online(point.flags) ? json::Value(point.value) : json::Value());
    entry.append("flags", point.flags ? json::Value(*point.flags) : json::Value());
    entry.append("present", point.present);
    if (!indices[i].decimal) entry.append("detail", BAD_INDEX);
    // Member names of one request object are unique, so no search for an existing one.
    entries.append(texts[i], std::move(entry));
  }
  return entries;
}

// Calls `read` with the table a readable group key names; false for any other key.
template <class Fn>
bool with_group_table(PointTables& tables, std::string_view group, Fn&& read) {
  if (group == "bi") read(tables.binary);
  else if (group == "ai") read(tables.analog);
  else if (group == "bo") read(tables.binary_output_status);
  else if (group == "ao") read(tables.analog_output_status);
  else if (group == "c") read(tables.counter);
  else if (group == "fc") read(tables.frozen_counter);
  else return false;
  return true;
}

}  // namespace

json::Object Agent::read_points(int64_t oid, std::string_view datatype, const std::vector<std::string>& value) {
  PointTables& tables = *outstations.at(oid)->tables;
  json::Object entries;
  with_group_table(tables, datatype, [&](const auto& table) { entries = read_table(tables.lock, table, value); });
  return entries;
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
    json::Object entries = read_points(asked->oid, group, indices);
    if (entries.empty()) {
      reply.error("Error Reading Points", "Either Group " + group + " or the points specified do not exist");
      continue;
    }
    requested = std::move(entries);
    reply.success();
  }
  reply.apply(request, std::move(asked->points));
}
