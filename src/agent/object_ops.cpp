// SPDX-License-Identifier: Apache-2.0
// Requests of chosen objects: "attributes", "poll", "assign_class". Each is answered when its task
// has ended; each waits for it in await_task (a co_await on its completion).
#include <array>
#include <limits>

#include "agent/event_text.h"
#include "agent/object_params.h"
#include "agent/op_call.h"
#include "agent/read_points.h"
#include "agent/request_members.h"
#include "agent/task_watch.h"
#include "dnp3/point_group.h"

namespace {

// Event records a poll's reply carries at most; "events" reads the rest.
constexpr size_t MAX_POLL_EVENTS = 1000;

// The static groups whose points the tables hold.
constexpr std::array<std::pair<uint8_t, dnp3::PointKind>, 7> TABLE_GROUPS = {
    {{1, dnp3::PointKind::BINARY},
     {3, dnp3::PointKind::DOUBLE_BIT_BINARY},
     {10, dnp3::PointKind::BINARY_OUTPUT_STATUS},
     {20, dnp3::PointKind::COUNTER},
     {21, dnp3::PointKind::FROZEN_COUNTER},
     {30, dnp3::PointKind::ANALOG},
     {40, dnp3::PointKind::ANALOG_OUTPUT_STATUS}}};

// Why a request failed: its outcome, and the refusal bits when the outstation sent some.
std::string failure_detail(const dnp3::ObjectRequestResult& r) {
  const uint8_t iin2 = r.iin ? static_cast<uint8_t>(*r.iin & 0xFF) : 0;
  std::string refused;
  if (iin2 & 0x01) refused += ", IIN2.0 function code not supported";
  if (iin2 & 0x02) refused += ", IIN2.1 object unknown";
  if (iin2 & 0x04) refused += ", IIN2.2 parameter error";
  if (refused.empty()) return dnp3::TaskCompletionToString(r.summary);
  return "The outstation refused the request: " + refused.substr(2);
}

std::optional<dnp3::PointKind> table_group(uint8_t group) {
  for (const auto& [g, kind] : TABLE_GROUPS) {
    if (g == group) return kind;
  }
  return std::nullopt;
}

// The index texts a poll's header names among what the table holds now: its range, or every point
// the table has for a header of all objects or a count.
std::vector<std::string> polled_indexes(const Master& master, dnp3::PointKind group, const dnp3::ObjectHeaderSpec& h) {
  std::vector<std::string> out;
  if (h.qualifier == 0x00 || h.qualifier == 0x01) {
    for (uint32_t i = h.start; i <= h.stop; ++i) out.push_back(std::to_string(i));
    return out;
  }
  master.read_points(group, [&](const auto& table) {
    table.for_each([&](const auto& record) { out.push_back(std::to_string(record.index)); });
  });
  return out;
}

}  // namespace

Task op_attributes(OpCall call) {
  const auto variations = parse_attribute_variations(call.params.find("variations"));
  if (const auto* bad = std::get_if<std::string>(&variations)) return call.failed(*bad);
  Master& master = *call.master;
  dnp3::AttributeQuery query{0, std::get<std::vector<uint8_t>>(variations)};
  const std::string failed(call.row().failed);
  return await_task<dnp3::AttributeReadResult>(
      call.ctx, failed, one_request_deadline(master),
      [&master, query](auto done) { master.read_attributes(query, std::move(done)); },
      [failed](const dnp3::AttributeReadResult& r) {
        if (r.result.summary != dnp3::TaskCompletion::SUCCESS) return Reply::error(failed, failure_detail(r.result));
        return Reply::success(json::Object{{"result", "SUCCESS"}, {"attributes", attributes_json(r.attributes)}});
      });
}

Task op_assign_class(OpCall call) {
  auto parsed = parse_class_assignment(call.params, "params");
  if (const auto* bad = std::get_if<std::string>(&parsed)) return call.failed(*bad);
  const auto assignment = std::get<dnp3::ClassAssignment>(std::move(parsed));
  Master& master = *call.master;
  const std::string failed(call.row().failed);
  return await_task<dnp3::ObjectRequestResult>(
      call.ctx, failed, one_request_deadline(master),
      [&master, assignment](auto done) { master.assign_class({assignment}, std::move(done)); },
      [failed, assignment](const dnp3::ObjectRequestResult& r) {
        if (r.summary != dnp3::TaskCompletion::SUCCESS) return Reply::error(failed, failure_detail(r));
        json::Object reply = class_assignment_json(assignment);
        reply.set("result", "SUCCESS");
        return Reply::success(std::move(reply));
      });
}

Task op_poll(OpCall call) {
  auto parsed = parse_poll_objects(call.params.find("objects"));
  if (const auto* bad = std::get_if<std::string>(&parsed)) return call.failed(*bad);
  auto headers = std::get<std::vector<dnp3::ObjectHeaderSpec>>(std::move(parsed));
  OpContext& ctx = call.ctx;
  const int64_t oid = *call.oid;
  // The events the poll brings are the records after this one.
  const uint64_t before = ctx.records.read(oid, std::numeric_limits<uint64_t>::max(), 0).last_seq;
  Master& master = *call.master;
  const std::string failed(call.row().failed);
  return await_task<dnp3::ObjectRequestResult>(
      ctx, failed, one_request_deadline(master),
      [&master, headers](auto done) { master.read_objects(headers, std::move(done)); },
      [&ctx, oid, before, failed, headers](const dnp3::ObjectRequestResult& r) {
        if (r.summary != dnp3::TaskCompletion::SUCCESS) return Reply::error(failed, failure_detail(r));
        // The outstation may have been deleted meanwhile.
        Master* still = ctx.outstations.master(oid);
        if (!still) return Reply::error(failed, NOT_CONNECTED);
        json::Object read;
        for (const auto& h : headers) {
          const auto group = table_group(h.group);
          if (!group) continue;
          read.set(point_key(*group), read_points(*still, *group, polled_indexes(*still, *group, h), true));
        }
        const EventSlice slice = ctx.records.read(oid, before, MAX_POLL_EVENTS);
        json::Raw events;
        write_event_list(slice, events.text);
        return Reply::success(
            json::Object{{"result", "SUCCESS"}, {"read", std::move(read)}, {"events", std::move(events)}});
      });
}
