// SPDX-License-Identifier: Apache-2.0
#include "monitor/metrics_text.h"

#include "agent/operate_result.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Roughly one outstation's share of the text, so that the listing is allocated once.
constexpr size_t OUTSTATION_TEXT_SIZE = 1200;

// The longest 64-bit integer takes 20 characters, so the conversion fits and its error code needs
// no check. to_chars writes no terminator; the returned pointer marks the end.
void append_number(std::string& out, std::integral auto n) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// Plain decimals ("0.0001", "2.5", "60"), not exponents, for people reading the text too.
void append_number(std::string& out, double d) {
  char buf[64];
  // Fixed notation of a very large value can need hundreds of digits: 1e300 takes 301 and does not
  // fit. The fallback then writes the shortest form, which may have an exponent and fits.
  const auto written = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (written.ec == std::errc()) {
    out.append(buf, written.ptr);
  } else {
    out.append(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
  }
}

// Tenths of a second as seconds with one decimal, as "health" writes ages.
void append_tenths(std::string& out, int64_t tenths) {
  // 123 gives "12.3" and 7 gives "0.7". The value must not be negative, since the remainder would
  // then be negative too and the last character no digit.
  append_number(out, tenths / 10);
  out += '.';
  out += static_cast<char>('0' + tenths % 10);
}

// Writes the two lines that open a metric family. They go once before the family's samples, which
// the text format wants in one group; that is why the code below loops over the outstations anew
// for each family. `help` is written as it stands, so it must hold no line break.
void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// What one scrape knows of an outstation, taken once so that all families describe the same state.
// `name` is only a view into the registry entry's text, so a Reading must not outlive the entries
// in the sources.
struct Reading {
  std::string labels;  // {oid="1",endpoint="...",outstation_addr="10",master_addr="1"}
  std::string_view name;
  OutstationHealth health;
};

// Builds each label set once, for reuse by every family. All ages are reckoned from the one
// instant sources.now, so outstations can be compared within a scrape.
std::vector<Reading> read_outstations(const MetricsSources& sources) {
  std::vector<Reading> readings;
  readings.reserve(sources.outstations.size());
  for (const auto& entry : sources.outstations) {
    Reading r;
    const MasterAddress& a = entry->address;
    r.labels = "{oid=\"";
    append_number(r.labels, entry->oid);
    r.labels += "\",endpoint=";
    // append_label_value adds the quotes itself, so none are written around the endpoint here; the
    // numbers need no escaping and bring their own.
    append_label_value(r.labels, a.endpoint());
    r.labels += ",outstation_addr=\"";
    append_number(r.labels, a.outstation_addr);
    r.labels += "\",master_addr=\"";
    append_number(r.labels, a.master_addr);
    r.labels += "\"}";
    // An outstation without a name keeps the empty view, which the info series shows as name="".
    if (entry->name) r.name = *entry->name;
    r.health = entry->health.health(sources.now);
    readings.push_back(std::move(r));
  }
  return readings;
}

// One family with a sample per outstation; `value` writes the sample's value, or nothing to leave
// the outstation out (an age that is still null).
template <class Value>
void per_outstation(std::string& out, const std::vector<Reading>& readings, std::string_view name,
                    std::string_view type, std::string_view help, Value value) {
  // The heading is written even when every outstation turns out to be left out.
  family(out, name, type, help);
  std::string sample;
  for (const Reading& r : readings) {
    // Reused for each outstation, so it must be emptied first: a leftover would give an outstation
    // without a value the sample of the one before.
    sample.clear();
    value(sample, r.health);
    if (sample.empty()) continue;
    out.append(name).append(r.labels).append(" ").append(sample).append("\n");
  }
}

// Writes the control server's three families. Operations and results come from closed sets and are
// written even at 0, so each series exists before its first event and the first increase is
// visible.
void control_series(std::string& out, const ControlMetrics& control) {
  constexpr std::string_view REQUESTS = "dnp3_agent_control_requests_total";
  family(out, REQUESTS, "counter", "Control requests answered, by operation and result.");
  for (size_t op = 0; op < ControlMetrics::OPS.size(); ++op) {
    // Statuses are listed by hand: one added to ReplyStatus is not exported until it is added here
    // too.
    for (const ReplyStatus status : {ReplyStatus::SUCCESS, ReplyStatus::ERROR, ReplyStatus::REFUSED}) {
      out.append(REQUESTS).append("{op=\"").append(ControlMetrics::OPS[op]).append("\",result=\"");
      out.append(reply_status_label(status)).append("\"} ");
      append_number(out, control.requests(op, status));
      out += '\n';
    }
  }
  constexpr std::string_view COMMANDS = "dnp3_agent_command_outcomes_total";
  family(out, COMMANDS, "counter",
         "Commanded points of write and operate, by what became of them (the results of operate).");
  for (size_t result = 0; result < ControlMetrics::COMMAND_RESULTS; ++result) {
    out.append(COMMANDS).append("{result=\"");
    // The index recorded by record_command is cast straight to the enum, so the order of
    // OperateResult must match the indexes its callers pass.
    out.append(operate_result_name(static_cast<OperateResult>(result))).append("\"} ");
    append_number(out, control.command_results(result));
    out += '\n';
  }
  constexpr std::string_view DURATION = "dnp3_agent_control_request_duration_seconds";
  family(out, DURATION, "histogram", "Time the agent took to answer a control request, waits included.");
  for (size_t op = 0; op < ControlMetrics::OPS.size(); ++op) {
    // One reading per operation serves all its bucket lines and the count. The sum is read
    // separately and may be a request ahead or behind.
    const auto buckets = control.cumulative_buckets(op);
    const std::string op_label = std::string("op=\"").append(ControlMetrics::OPS[op]).append("\"");
    for (size_t i = 0; i < buckets.size(); ++i) {
      out.append(DURATION).append("_bucket{").append(op_label).append(",le=\"");
      // There is one bucket more than there are bounds: 11 bounds give 12 lines, the last of them
      // "+Inf".
      if (i < ControlMetrics::BUCKETS_S.size()) {
        append_number(out, ControlMetrics::BUCKETS_S[i]);
      } else {
        out += "+Inf";
      }
      out.append("\"} ");
      append_number(out, buckets[i]);
      out += '\n';
    }
    out.append(DURATION).append("_sum{").append(op_label).append("} ");
    append_number(out, control.duration_sum_s(op));
    out.append("\n").append(DURATION).append("_count{").append(op_label).append("} ");
    // A histogram's count must equal its "+Inf" bucket. Taking it from the same array guarantees
    // that, while the request counters, read at another moment, might differ.
    append_number(out, buckets.back());
    out += '\n';
  }
}

// A sample per outstation and reason, only for the reasons it has met: the label set grows with
// what happened, within the closed set of kinds.
void connect_failures(std::string& out, const std::vector<Reading>& readings) {
  constexpr std::string_view NAME = "dnp3_agent_outstation_connect_failures_total";
  family(out, NAME, "counter",
         "Connection attempts to the outstation that failed, and connections that ended under the agent, by reason.");
  for (const Reading& r : readings) {
    // Cuts off the closing brace so that one more label can follow: {oid="1",...} becomes
    // {oid="1",...,reason="..."}. The view is into r.labels, which stays unchanged meanwhile.
    const std::string_view labels = std::string_view(r.labels).substr(0, r.labels.size() - 1);
    for (size_t k = 0; k < dnp3::CHANNEL_ERROR_KINDS; ++k) {
      const uint64_t count = r.health.channel_failures[k];
      if (count == 0) continue;
      out.append(NAME).append(labels).append(",reason=");
      append_label_value(out, dnp3::ChannelErrorKindToString(static_cast<dnp3::ChannelErrorKind>(k)));
      out.append("} ");
      append_number(out, count);
      out += '\n';
    }
  }
}

// A family with a single sample and no labels. The type of `value` picks the integer or the
// decimal form of append_number.
void gauge(std::string& out, std::string_view name, std::string_view help, auto value) {
  family(out, name, "gauge", help);
  out.append(name).append(" ");
  append_number(out, value);
  out += '\n';
}

}  // namespace

// Appends the value in quotes, escaping the three characters that would break a label in the text
// format: a"b becomes "a\"b". Other bytes pass unchanged.
void append_label_value(std::string& out, std::string_view value) {
  out += '"';
  for (const char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  out += '"';
}

// Appends the whole exposition to `out`, keeping what is already there. The outstations are read
// first, into one snapshot; every per-outstation family is then written from it, while the control
// figures are read from their atomics as their lines are written.
void write_metrics(std::string& out, const MetricsSources& sources) {
  const std::vector<Reading> readings = read_outstations(sources);
  // An estimate, not a limit: 10,000 outstations reserve about 12 MB at once, and a longer text
  // still grows the string.
  out.reserve(out.size() + 8192 + readings.size() * OUTSTATION_TEXT_SIZE);

  gauge(out, "dnp3_agent_outstations", "Outstations registered.", readings.size());
  gauge(out, "dnp3_agent_control_connections", "Control connections open.", sources.control.open_connections());
  control_series(out, sources.control);
  gauge(out, "dnp3_agent_start_time_seconds", "Start time of the process since the Unix epoch in seconds.",
        sources.start_time_s);

  // The name as a label of its own series, so that renaming an outstation does not break the
  // history of the others; join on oid to show it.
  constexpr std::string_view INFO = "dnp3_agent_outstation_info";
  family(out, INFO, "gauge", "Always 1; labels: the outstation and its name (empty when it has none).");
  for (const Reading& r : readings) {
    // The labels without their closing brace, as in connect_failures, so that the name can be
    // added as the last one.
    out.append(INFO).append(std::string_view(r.labels).substr(0, r.labels.size() - 1)).append(",name=");
    append_label_value(out, r.name);
    out.append("} 1\n");
  }
  per_outstation(out, readings, "dnp3_agent_outstation_online", "gauge",
                 "1 while the channel is open and the outstation answers, else 0.",
                 [](std::string& s, const OutstationHealth& h) { s += h.online ? '1' : '0'; });
  per_outstation(out, readings, "dnp3_agent_outstation_stale", "gauge",
                 "1 when the outstation is offline or its newest data is older than 45 s, else 0.",
                 [](std::string& s, const OutstationHealth& h) { s += h.stale ? '1' : '0'; });
  per_outstation(out, readings, "dnp3_agent_outstation_responding", "gauge",
                 "0 from a request the outstation left unanswered until its next valid response, else 1.",
                 [](std::string& s, const OutstationHealth& h) { s += h.responding ? '1' : '0'; });
  per_outstation(out, readings, "dnp3_agent_outstation_data_age_seconds", "gauge",
                 "Seconds since the last valid fragment from the outstation; no sample before the first.",
                 [](std::string& s, const OutstationHealth& h) {
                   // An age that is not known yet writes nothing, and per_outstation then omits
                   // the sample instead of showing a misleading 0.
                   if (h.data_age_tenths) append_tenths(s, *h.data_age_tenths);
                 });
  per_outstation(out, readings, "dnp3_agent_outstation_integrity_age_seconds", "gauge",
                 "Seconds since the last successful class 0 read; no sample before the first.",
                 [](std::string& s, const OutstationHealth& h) {
                   if (h.integrity_age_tenths) append_tenths(s, *h.integrity_age_tenths);
                 });
  per_outstation(out, readings, "dnp3_agent_outstation_iin", "gauge",
                 "IIN of the last accepted fragment, IIN1 * 256 + IIN2; no sample before the first.",
                 [](std::string& s, const OutstationHealth& h) {
                   if (h.iin) append_number(s, *h.iin);
                 });
  // Takes a pointer to the health field, so each counter below needs only its name, help and
  // field. The fields must be uint64_t for the pointer type to match.
  const auto counter = [&](std::string_view name, std::string_view help, uint64_t OutstationHealth::*field) {
    per_outstation(out, readings, name, "counter", help,
                   [field](std::string& s, const OutstationHealth& h) { append_number(s, h.*field); });
  };
  counter("dnp3_agent_outstation_connects_total", "TCP connections to the outstation opened.",
          &OutstationHealth::connects);
  counter("dnp3_agent_outstation_disconnects_total", "TCP connections to the outstation closed.",
          &OutstationHealth::disconnects);
  counter("dnp3_agent_outstation_timeouts_total", "Requests the outstation did not answer in time.",
          &OutstationHealth::timeouts);
  counter("dnp3_agent_outstation_bad_responses_total",
          "Fragments from the outstation dropped as malformed or unexpected.", &OutstationHealth::bad_responses);
  counter("dnp3_agent_outstation_unsolicited_total", "Unsolicited fragments from the outstation accepted.",
          &OutstationHealth::unsolicited);
  counter("dnp3_agent_outstation_endpoint_conflicts_total",
          "Connections to the outstation that dropped within 2 s of another of the agent's to its endpoint opening.",
          &OutstationHealth::endpoint_conflicts);
  // Kept apart from the counters above because it has a second label, the reason, and so several
  // samples per outstation.
  connect_failures(out, readings);
}
