// SPDX-License-Identifier: Apache-2.0
// Point writes: "write".
#include <algorithm>
#include <chrono>
#include <variant>

#include "agent/pending_reply.h"
#include "agent/point_index.h"
#include "agent/points_request.h"
#include "agent/write_values.h"
#include "dnp3/command_outcome.h"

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

// A second beyond the stack's own response timeouts for its verdict to arrive.
constexpr std::chrono::milliseconds VERDICT_MARGIN{1000};

// A command on its way: its own outcome, and the handle that withdraws it while it waits to be sent.
struct Sent {
  CommandWatch watch;
  std::shared_ptr<dnp3::ICommandHandle> handle;
  std::chrono::milliseconds wait;     // the outstation's command wait, or the time a select needs
  std::chrono::milliseconds verdict;  // then, once sent, the longest the stack takes to end it
};

Sent waits_of(const OutstationConfig& settings, dnp3::OperateType mode) {
  const std::chrono::milliseconds timeout(settings.response_timeout_ms);
  // A select-before-operate is two requests, each given the response timeout.
  const int requests = mode == dnp3::OperateType::SELECT_BEFORE_OPERATE ? 2 : 1;
  Sent sent{{}, nullptr, std::chrono::milliseconds(settings.command_wait_ms), requests * timeout + VERDICT_MARGIN};
  sent.wait = std::max(sent.wait, requests * timeout);
  return sent;
}

// Sends the command of one "bo" or "ao" point, or answers why it was not sent.
std::variant<Sent, json::Value> start_command(OpContext& ctx, int64_t oid, bool binary, const std::string& text,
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
  // The outstation's command mode, unless the value's own "mode" says otherwise.
  const dnp3::OperateType mode = master->settings().command_mode == CommandMode::SELECT
                                     ? dnp3::OperateType::SELECT_BEFORE_OPERATE
                                     : dnp3::OperateType::DIRECT_OPERATE;
  OutputCommand command{{}, mode};
  if (value.is_object()) {
    auto form =
        binary ? binary_output_command(value.as_object(), mode) : analog_output_command(value.as_object(), mode);
    if (auto* refusal = std::get_if<std::string>(&form)) return not_written(std::move(*refusal));
    command = std::get<OutputCommand>(form);
  } else if (binary) {
    const auto on = latch_on(value);
    if (!on) return not_written("The value of a binary output must be true or false");
    command.command = dnp3::ControlRelayOutputBlock(*on ? dnp3::ControlCode::LATCH_ON : dnp3::ControlCode::LATCH_OFF);
  } else {
    const auto number = analog_integer(value);
    if (!number) {
      return not_written(
          "The value of an analog output must be an integer from -2147483648 to 2147483647 "
          "(a number, true, false or a decimal text)");
    }
    command.command = dnp3::AnalogOutputInt32(*number);
  }
  Sent sent = waits_of(master->settings(), command.mode);
  sent.handle = master->send_command(command.command, *point.index, command.mode, sent.watch.callback());
  return sent;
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
      const Sent sent = std::get<Sent>(started);
      co_await call.ctx.waits.sleep(sent.wait);
      // A command still waiting to be sent must never leave now; one already sent is judged by the
      // stack's verdict on it, however long after the wait that comes.
      const bool withdrawn = sent.handle && sent.handle->Withdraw();
      if (!withdrawn) co_await call.ctx.waits.until(sent.watch.ended(), sent.verdict);
      value = judge(sent.watch.outcome(), binary, reply);
    }
  }
  co_return reply.reply(std::move(call.params));
}
