// SPDX-License-Identifier: Apache-2.0
#include "monitor/dialin_text.h"

#include "server/json.h"

// Turns the dial-in listeners' counts and recent rejections into text for three readers: a JSON
// fragment, Prometheus series and a complete JSON document. The two append functions add to the
// caller's string, and the fragment starts with a comma, so it must follow another member.
// dialin_json asks the listeners itself and lets the JSON writer do the quoting.
void append_dialin_member(std::string& out, const DialInCounts& counts) {
  out += R"(, "Dial-in": {"Accepted": )" + std::to_string(counts.accepted) + R"(, "Refused": )" +
         std::to_string(counts.refused) + R"(, "Unmatched": )" + std::to_string(counts.unmatched) + "}";
}

void append_dialin_metrics(std::string& out, const DialInCounts& counts) {
  out +=
      "# HELP dnp3_agent_dialin_connections_total Connections accepted from outstations that dial in, by what "
      "became of them.\n# TYPE dnp3_agent_dialin_connections_total counter\n";
  const std::pair<const char*, uint64_t> rows[] = {
      {"accepted", counts.accepted}, {"refused", counts.refused}, {"unmatched", counts.unmatched}};
  // An outcome with a count of 0 still gets its line, so the three series are there from the first
  // scrape.
  for (const auto& [outcome, n] : rows)
    out += std::string("dnp3_agent_dialin_connections_total{outcome=\"") + outcome + "\"} " + std::to_string(n) + "\n";
}

std::string dialin_json(const DialInListeners& listeners) {
  const DialInCounts counts = listeners.counts();
  json::Array unmatched;
  // Refused connections are listed here along with unmatched ones; "outcome" tells them apart.
  for (const auto& r : listeners.recent_rejections()) {
    json::Array seen;
    // Each address pair becomes a two-element array, source first: source 10 and destination 1
    // give [10, 1].
    for (const auto& [src, dest] : r.report.seen) seen.push_back(json::Array{int64_t{src}, int64_t{dest}});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.when.time_since_epoch()).count();
    unmatched.push_back(json::Object{{"time_ms", int64_t{ms}},
                                     {"listen", r.listen},
                                     {"peer", r.report.peer},
                                     {"peer_port", int64_t{r.report.peerPort}},
                                     {"outcome", dnp3::DialInOutcomeToString(r.report.outcome)},
                                     {"reason", r.report.reason},
                                     {"seen", std::move(seen)}});
  }
  json::Object all{{"Dial-in", json::Object{{"Accepted", int64_t(counts.accepted)},
                                            {"Refused", int64_t(counts.refused)},
                                            {"Unmatched", int64_t(counts.unmatched)}}},
                   {"unmatched", std::move(unmatched)}};
  return json::write(all) + "\n";
}
