// Point writes: "write".
#include "agent/agent.h"
#include "agent/pending_reply.h"
#include "agent/point_index.h"
#include "agent/points_request.h"
#include "agent/write_values.h"
#include "dnp3/command_outcome.h"

namespace {

// Every commanded point waits this long, whenever its outcome arrives.
constexpr std::chrono::seconds COMMAND_WAIT{2};

json::Object not_written(std::string detail) {
  return {{"status", "ERROR"}, {"message", "Point not written"}, {"detail", detail}};
}

// The entry and reply for a command judged by its own outcome after the wait.
json::Value judge(const std::optional<CommandOutcome>& outcome, bool binary, PendingReply& reply) {
  // A select the outstation refused is answered with its status, as a refused operate is.
  if (!outcome || (outcome->state != "SUCCESS" && outcome->state != "SELECT_FAIL")) {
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

// Commands one "bo" or "ao" point and answers it.
json::Value write_point(Agent& agent, int64_t oid, bool binary, const std::string& text, const json::Value& value,
                        PendingReply& reply) {
  const PointIndex point = parse_point_index(text);
  reply.success();  // every refusal below is a success reply with an entry that says why
  if (!point.decimal) return not_written("The point index must be a decimal integer");
  if (!point.index || !agent.outstations.find(oid)->output_online(binary, *point.index)) {
    return not_written("The specified point is not online");
  }
  CommandWatch watch;
  std::shared_ptr<dnp3::ICommandHandle> sent;
  if (value.is_object()) {
    auto form = binary ? binary_output_command(value.as_object()) : analog_output_command(value.as_object());
    if (auto* refusal = std::get_if<std::string>(&form)) return not_written(std::move(*refusal));
    sent = agent.output_write(oid, *point.index, std::get<OutputCommand>(form), watch.callback());
  } else if (binary) {
    const auto on = latch_on(value);
    if (!on) return not_written("The value of a binary output must be true or false");
    sent = agent.binary_write(oid, *point.index, *on, watch.callback());
  } else {
    const auto number = analog_integer(value);
    if (!number) {
      return not_written(
          "The value of an analog output must be an integer from -2147483648 to 2147483647 "
          "(a number, true, false or a decimal text)");
    }
    sent = agent.analog_write(oid, *point.index, *number, watch.callback());
  }
  agent.wait(COMMAND_WAIT);
  // The point is answered now: a command still waiting to be sent must never leave.
  if (sent) sent->Withdraw();
  return judge(watch.outcome(), binary, reply);
}

}  // namespace

std::shared_ptr<dnp3::ICommandHandle> Agent::binary_write(int64_t oid, uint16_t index, bool latch_on,
                                                          dnp3::CommandCallbackT callback) {
  const dnp3::ControlRelayOutputBlock command(latch_on ? dnp3::ControlCode::LATCH_ON : dnp3::ControlCode::LATCH_OFF);
  return output_write(oid, index, OutputCommand{command}, std::move(callback));
}

std::shared_ptr<dnp3::ICommandHandle> Agent::analog_write(int64_t oid, uint16_t index, int32_t value,
                                                          dnp3::CommandCallbackT callback) {
  return output_write(oid, index, OutputCommand{dnp3::AnalogOutputInt32(value)}, std::move(callback));
}

std::shared_ptr<dnp3::ICommandHandle> Agent::output_write(int64_t oid, uint16_t index, const OutputCommand& command,
                                                          dnp3::CommandCallbackT callback) {
  return outstations.find(oid)->send_command(command.command, index, command.mode, std::move(callback));
}

void Agent::handle_write(Request& request) {
  const auto asked = points_request(*this, request, "Write Failed");
  if (!asked) return;

  PendingReply reply;
  for (auto& [group, requested] : asked->points) {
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
    for (auto& [text, value] : requested.as_object()) {
      value = write_point(*this, asked->oid, group == "bo", text, value, reply);
    }
  }
  reply.apply(request, std::move(asked->params));
}
