// SPDX-License-Identifier: Apache-2.0
// "operate": the points of a "write", commanded one after another, each answered by what became of
// it as soon as the stack has ended it.
#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "agent/command_send.h"
#include "agent/op_call.h"
#include "agent/operate_result.h"
#include "agent/point_index.h"
#include "agent/points_request.h"

static_assert(static_cast<size_t>(OperateResult::INVALID) + 1 == ControlMetrics::COMMAND_RESULTS,
              "the metrics count every result of operate");

namespace {

struct PointEntry {
  OperateResult result = OperateResult::NOT_SENT;
  CommandOutcome outcome;  // INIT and UNDEFINED for a command that got no point of its own
  int64_t ms = 0;          // from the hand-over to the stack to the end
  std::string detail;      // why an INVALID point was not sent

  json::Value json() const {
    json::Object entry{{"result", std::string(operate_result_name(result))},
                       {"state", dnp3::CommandPointStateToString(outcome.state)},
                       {"status", dnp3::CommandStatusToString(outcome.status)},
                       {"ms", ms}};
    if (!detail.empty()) entry.append("detail", detail);
    return entry;
  }
};

PointEntry not_sent(OperateResult why, std::string detail = {}) { return {why, {}, 0, std::move(detail)}; }

// Hands the command of one "bo" or "ao" point to the stack, or says why it was not sent.
std::variant<SentCommand, PointEntry> start_command(OpContext& ctx, int64_t oid, bool binary, const std::string& text,
                                                    const json::Value& value) {
  // Deleted by another client while an earlier point of this request waited.
  Master* master = ctx.outstations.master(oid);
  if (!master) return not_sent(OperateResult::NOT_SENT);
  const PointIndex point = parse_point_index(text);
  if (!point.decimal) return not_sent(OperateResult::INVALID, "The point index must be a decimal integer");
  if (!point.index || !master->output_online(binary, *point.index)) return not_sent(OperateResult::NOT_ONLINE);
  auto command = output_command(value, binary, default_mode(master->settings()));
  if (auto* refusal = std::get_if<std::string>(&command)) return not_sent(OperateResult::INVALID, *refusal);
  return send_output_command(*master, std::get<OutputCommand>(command), *point.index, NoAck::AS_REPORTED);
}

PointEntry judged(const SentCommand& sent, bool withdrawn, const std::optional<CommandReport>& report) {
  PointEntry entry{judge_operate(sent.mode, withdrawn, report), {}, 0, {}};
  if (report && report->last) entry.outcome = *report->last;
  const auto end = report ? report->at : std::chrono::steady_clock::now();
  entry.ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - sent.handed_over).count();
  return entry;
}

}  // namespace

Task op_operate(OpCall call) {
  json::Object* points = points_of(call);
  if (!points) co_return call.failed(NO_POINTS);
  // Nothing is commanded for a request whose points cannot all be read.
  for (const auto& [group, requested] : *points) {
    if (!is_empty_group(requested) && !requested.is_object()) co_return call.failed(group_error(group));
  }
  size_t total = 0;
  size_t not_done = 0;
  for (auto& [group, requested] : *points) {
    if (is_empty_group(requested)) continue;
    const bool writable = group == "bo" || group == "ao";
    for (auto& [text, value] : requested.as_object()) {
      ++total;
      PointEntry entry = not_sent(OperateResult::INVALID, "Data point of type " + group + " is a read-only point");
      if (writable) {
        auto started = start_command(call.ctx, *call.oid, group == "bo", text, value);
        if (auto* refused = std::get_if<PointEntry>(&started)) {
          entry = std::move(*refused);
        } else {
          const SentCommand sent = std::get<SentCommand>(started);
          std::optional<CommandReport> report = co_await call.ctx.waits.until(sent.watch.ended(), sent.wait);
          bool withdrawn = false;
          if (!report) {
            // Past its deadline: a command still queued never leaves; one that left gets its verdict.
            withdrawn = sent.handle && sent.handle->Withdraw();
            if (!withdrawn) report = co_await call.ctx.waits.until(sent.watch.ended(), sent.verdict);
          }
          entry = judged(sent, withdrawn, report);
        }
      }
      if (entry.result != OperateResult::SUCCESS) ++not_done;
      if (call.ctx.metrics) call.ctx.metrics->record_command(static_cast<size_t>(entry.result));
      value = entry.json();
    }
  }
  if (not_done == 0) co_return Reply::success(json::Value(std::move(call.params)));
  json::Object envelope{
      {"status", "ERROR"},
      {"message", std::string(call.row().failed)},
      {"detail", std::to_string(not_done) + " of " + std::to_string(total) + " points not carried out"},
      {"params", json::Value(std::move(call.params))}};
  co_return Reply::envelope(std::move(envelope), ReplyStatus::ERROR);
}
