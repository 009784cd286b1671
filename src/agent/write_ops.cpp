// Point writes: "write".
#include <variant>

#include "agent/operations.h"
#include "agent/pending_reply.h"
#include "agent/point_index.h"
#include "agent/points_request.h"
#include "agent/write_values.h"
#include "dnp3/command_outcome.h"

namespace {

// Sends one command in the outstation's command mode. Select-before-operate is not in the stack
// yet: every mode sends a direct operate for now.
template <class Command>
void operate(Master& master, CommandMode mode, const Command& command, uint16_t index,
             dnp3::CommandCallbackT callback) {
  (void)mode;
  master.send_direct_operate_command(command, index, std::move(callback));
}

json::Object not_written(const char* detail) {
  return {{"status", "ERROR"}, {"message", "Point not written"}, {"detail", detail}};
}

// The entry and reply for a command judged by its own outcome after the wait.
json::Value judge(const std::optional<CommandOutcome>& outcome, bool binary, PendingReply& reply) {
  if (!outcome || outcome->state != "SUCCESS") {
    // No outcome of its own by now is answered like no outcome at all: "Error" without a detail.
    const std::string state = outcome ? outcome->state : std::string();
    reply.error("Error", state);
    json::Object entry{{"status", "ERROR"}, {"message", "Error"}};
    if (!state.empty()) entry.append("detail", state);
    return entry;
  }
  reply.success();
  if (outcome->status == "SUCCESS") return json::Object{{binary ? "state" : "status", "SUCCESS"}};
  return json::Object{{"status", outcome->status},
                      {"message", "Incorrect command"},
                      {"detail", "Data point changed but not supported"}};
}

// Sends the command of one "bo" or "ao" point, or answers why it was not sent.
std::variant<CommandWatch, json::Value> start_command(OpContext& ctx, int64_t oid, bool binary, const std::string& text,
                                                      const json::Value& value, PendingReply& reply) {
  reply.success();  // every refusal below is a success reply with an entry that says why
  // Deleted by another client while an earlier point of this request waited.
  Master* master = ctx.registry.find(oid);
  if (!master) return not_written(NOT_CONNECTED);
  const PointIndex point = parse_point_index(text);
  if (!point.decimal) return not_written("The point index must be a decimal integer");
  if (!point.index || !master->output_online(binary, *point.index)) {
    return not_written("The specified point is not online");
  }
  CommandWatch watch;
  if (binary) {
    const auto on = latch_on(value);
    if (!on) return not_written("The value of a binary output must be true or false");
    const dnp3::ControlRelayOutputBlock command(*on ? dnp3::ControlCode::LATCH_ON : dnp3::ControlCode::LATCH_OFF);
    operate(*master, master->settings().command_mode, command, *point.index, watch.callback());
  } else {
    const auto number = analog_integer(value);
    if (!number) {
      return not_written(
          "The value of an analog output must be an integer from -2147483648 to 2147483647 "
          "(a number, true, false or a decimal text)");
    }
    operate(*master, master->settings().command_mode, dnp3::AnalogOutputInt32(*number), *point.index, watch.callback());
  }
  return watch;
}

}  // namespace

Task op_write(OpContext& ctx, Request& request) {
  auto front = points_request(ctx, request, "Write Failed");
  if (auto* refused = std::get_if<Reply>(&front)) co_return std::move(*refused);
  const PointsRequest asked = std::get<PointsRequest>(front);

  PendingReply reply;
  for (auto& [group, requested] : asked.points) {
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
      auto started = start_command(ctx, asked.oid, binary, text, value, reply);
      if (auto* refused = std::get_if<json::Value>(&started)) {
        value = std::move(*refused);
        continue;
      }
      const CommandWatch watch = std::get<CommandWatch>(started);
      // Every commanded point waits this long, whenever its outcome arrives.
      const std::chrono::milliseconds wait{ctx.registry.at(asked.oid).settings().command_wait_ms};
      co_await ctx.waits.sleep(wait);
      value = judge(watch.outcome(), binary, reply);
    }
  }
  co_return reply.reply(std::move(asked.params));
}
