// SPDX-License-Identifier: Apache-2.0
// Point writes: "write".
#include <variant>

#include "agent/command_send.h"
#include "agent/operate_result.h"
#include "agent/pending_reply.h"
#include "agent/point_index.h"
#include "agent/points_request.h"

namespace {

json::Object not_written(std::string detail) {
  return {{"status", "ERROR"}, {"message", "Point not written"}, {"detail", detail}};
}

// The entry and reply for a command judged by its own outcome after the wait.
json::Value judge(const std::optional<CommandOutcome>& outcome, bool binary, PendingReply& reply) {
  using dnp3::CommandPointState;
  // A select the outstation refused is answered with its status, as a refused operate is.
  if (!outcome || (outcome->state != CommandPointState::SUCCESS && outcome->state != CommandPointState::SELECT_FAIL)) {
    // No outcome of its own by now is answered like no outcome at all: "Error" without a detail.
    const std::string state = outcome ? dnp3::CommandPointStateToString(outcome->state) : "";
    reply.error("Error", state);
    json::Object entry{{"status", "ERROR"}, {"message", "Error"}};
    if (!state.empty()) entry.append("detail", state);
    return entry;
  }
  reply.success();
  if (outcome->status == dnp3::CommandStatus::SUCCESS) return json::Object{{binary ? "state" : "status", "SUCCESS"}};
  reply.refusal();
  return json::Object{{"status", dnp3::CommandStatusToString(outcome->status)},
                      {"message", "Incorrect command"},
                      {"detail", "Data point changed but not supported"}};
}

// Sends the command of one "bo" or "ao" point, or answers why it was not sent.
std::variant<SentCommand, json::Value> start_command(OpContext& ctx, int64_t oid, bool binary, const std::string& text,
                                                     const json::Value& value, PendingReply& reply) {
  reply.success();  // every refusal below is a success reply with an entry that says why
  // Deleted by another client while an earlier point of this request waited.
  Master* master = ctx.outstations.master(oid);
  if (!master) return not_written(NOT_CONNECTED);
  const PointIndex point = parse_point_index(text);
  if (!point.decimal) return not_written("The point index must be a decimal integer");
  if (!point.index || !master->output_online(binary, *point.index)) {
    return not_written("The specified point is not online");
  }
  auto command = output_command(value, binary, default_mode(master->settings()));
  if (auto* refusal = std::get_if<std::string>(&command)) return not_written(std::move(*refusal));
  return send_output_command(*master, std::get<OutputCommand>(command), *point.index, NoAck::AS_ECHOED);
}

}  // namespace

Task op_write(OpCall call) {
  json::Object* points = points_of(call);
  if (!points) co_return call.failed(NO_POINTS);

  PendingReply reply;
  for (auto& [group, requested] : *points) {
    if (is_empty_group(requested)) continue;
    if (!requested.is_object()) {
      reply.error("Data point not written", group_error(group));
      continue;
    }
    if (group != "bo" && group != "ao") {
      const std::string read_only = "Data point of type " + group + " is a read-only point";
      for (auto& point : requested.as_object()) {
        point.value = json::Object{{"status", "ERROR"}, {"message", "Data point not written"}, {"detail", read_only}};
      }
      reply.error("Data point not written", read_only);
      continue;
    }
    const bool binary = group == "bo";
    for (auto& [text, value] : requested.as_object()) {
      auto started = start_command(call.ctx, *call.oid, binary, text, value, reply);
      if (auto* refused = std::get_if<json::Value>(&started)) {
        value = std::move(*refused);
        continue;
      }
      const SentCommand sent = std::get<SentCommand>(started);
      co_await call.ctx.waits.sleep(sent.wait);
      // A command still waiting to be sent must never leave now; one already sent is judged by the
      // stack's verdict on it, however long after the wait that comes.
      const bool withdrawn = sent.handle && sent.handle->Withdraw();
      std::optional<CommandReport> report;
      if (!withdrawn) report = co_await call.ctx.waits.until(sent.watch.ended(), sent.verdict);
      value = judge(sent.watch.outcome(), binary, reply);
      if (call.ctx.metrics) {
        call.ctx.metrics->record_command(static_cast<size_t>(judge_operate(sent.mode, withdrawn, report)));
      }
    }
  }
  co_return reply.reply(std::move(call.params));
}
