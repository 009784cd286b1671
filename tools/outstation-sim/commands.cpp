// SPDX-License-Identifier: Apache-2.0
#include "commands.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>

#include "database_file.h"
#include "dnp3stack/enums.h"
#include "output.h"
#include "stdin_commands.h"

namespace sim {
namespace {

using dnp3::outstation::PointKind;

// Splits at runs of blanks, tabs and carriage returns, so no word is empty and a CRLF line ending
// does no harm. The words are views into `line` and must not outlive it.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

template <typename T>
std::optional<T> number(std::string_view text) {
  T v{};
  int base = 10;
  // The prefix needs at least one digit after it: a bare "0x" stays decimal, stops at the x and is
  // refused. T sets the range, so 256 or 0x100 is no uint8_t.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// The whole text must be one number; from_chars also takes forms such as 1e3, inf and nan.
std::optional<double> real(std::string_view text) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
  return buf;
}

// to_chars picks the shortest text that reads back as the same double, so 0.1 prints as 0.1. It
// writes no terminating null, hence the length from r.ptr.
std::string text(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// Lays the outstations of all stations out in one list, whose positions are the numbers "@<n>"
// uses. If the first station has two and the second one, they are @0, @1 and @2. The list is built
// once and holds plain pointers, so the stations must outlive it.
CommandRunner::CommandRunner(std::vector<std::unique_ptr<Station>>& stations, std::function<void()> quit)
    : stations_(stations), quit_(std::move(quit)) {
  for (auto& station : stations_)
    for (size_t unit = 0; unit < station->outstation_count(); ++unit) targets_.push_back({station.get(), unit});
}

std::string CommandRunner::run(std::string_view line) {
  // Commands joined by ';' take effect together: their events leave in one unsolicited response.
  std::string replies;
  size_t start = 0;
  // With <=, a start equal to the size is still run as an empty command, which gives no reply; the
  // last end + 1 passes the size and ends the loop.
  while (start <= line.size()) {
    const size_t end = std::min(line.find(';', start), line.size());
    auto reply = run_one(line.substr(start, end - start));
    if (!reply.empty()) replies += (replies.empty() ? "" : "\n") + reply;
    start = end + 1;
  }
  // Runs after the last command, also when some of them failed, and for every station whatever the
  // commands addressed.
  for (auto& station : stations_) station->flush();
  return replies;
}

std::string CommandRunner::run_one(std::string_view line) {
  auto words = split(line);
  if (words.empty() || words[0][0] == '#') return {};
  // "@<n>" picks one outstation; without it the command applies to every one.
  size_t first = 0;
  size_t last = targets_.size();
  std::string scope = "all";
  if (words[0][0] == '@') {
    auto n = number<size_t>(words[0].substr(1));
    if (!n || *n >= targets_.size()) return "error no station " + std::string(words[0].substr(1));
    first = *n;
    last = *n + 1;
    scope = std::to_string(*n);
    words.erase(words.begin());
    if (words.empty()) return "error missing command";
  }
  const std::string_view cmd = words[0];
  const std::string stations = " stations=" + scope;

  if (cmd == "set") {
    // set <kind> <index> <value> [flags] [time]
    if (words.size() < 4 || words.size() > 6) return "error usage: set <kind> <index> <value> [flags] [time]";
    auto kind = dnp3::outstation::kind_from_name(words[1]);
    auto index = number<uint16_t>(words[2]);
    auto value = real(words[3]);
    std::optional<uint8_t> flags;
    uint64_t time = 0;
    if (!kind) return "error unknown kind " + std::string(words[1]);
    if (!index || !value) return "error bad index or value";
    if (words.size() > 4) {
      flags = number<uint8_t>(words[4]);
      if (!flags) return "error bad flags " + std::string(words[4]);
    }
    if (words.size() > 5) {
      auto t = number<uint64_t>(words[5]);
      if (!t) return "error bad time " + std::string(words[5]);
      time = *t;
    }
    for (size_t i = first; i < last; ++i) {
      if (!targets_[i].outstation().update(*kind, *index, *value, flags, time)) {
        return "error no point " + std::string(words[1]) + " " + std::to_string(*index);
      }
    }
    std::string reply =
        "ok set kind=" + std::string(words[1]) + " index=" + std::to_string(*index) + " value=" + text(*value);
    if (flags) reply += " flags=" + hex2(*flags);
    if (time != 0) reply += " time=" + std::to_string(time);
    return reply + stations;
  }
  if (cmd == "answer") {
    // answer <bo|ao> <index> <status> [delay_ms]
    if (words.size() < 4 || words.size() > 5) return "error usage: answer <bo|ao> <index> <status> [delay_ms]";
    auto kind = dnp3::outstation::kind_from_name(words[1]);
    if (kind != PointKind::BINARY_OUTPUT && kind != PointKind::ANALOG_OUTPUT)
      return "error answer applies to bo and ao";
    auto index = number<uint16_t>(words[2]);
    uint8_t status = 0;
    if (!index) return "error bad index " + std::string(words[2]);
    if (!parse_command_status(words[3], status)) return "error bad status " + std::string(words[3]);
    std::optional<uint32_t> delay;
    if (words.size() == 5) {
      delay = number<uint32_t>(words[4]);
      if (!delay) return "error bad delay " + std::string(words[4]);
    }
    for (size_t i = first; i < last; ++i) {
      if (!targets_[i].outstation().set_answer(*kind, *index, status, delay)) {
        return "error no point " + std::string(words[1]) + " " + std::to_string(*index);
      }
    }
    std::string reply = "ok answer kind=" + std::string(words[1]) + " index=" + std::to_string(*index) +
                        " status=" + dnp3::CommandStatusToString(dnp3::CommandStatusFromType(status));
    if (delay) reply += " delay_ms=" + std::to_string(*delay);
    return reply + stations;
  }
  if (cmd == "fault") {
    // fault <kind>[:arg] [count|always]
    if (words.size() < 2 || words.size() > 3) return "error usage: fault <kind>[:arg] [count|always]";
    auto fault = parse_fault(words[1]);
    if (!fault) return "error unknown fault " + std::string(words[1]);
    const bool lasting = is_condition(fault->kind);
    if (lasting && words.size() == 3 && words[2] != "always") {
      return "error fault " + std::string(fault_name(fault->kind)) + " lasts until fault off";
    }
    fault->remaining = lasting ? 0 : 1;
    if (words.size() == 3) {
      if (words[2] == "always") {
        fault->remaining = 0;
      } else {
        auto count = number<uint32_t>(words[2]);
        if (!count || *count == 0) return "error bad count " + std::string(words[2]);
        fault->remaining = *count;
      }
    }
    if (fault->kind == FaultKind::NONE) fault->remaining = 0;
    for (size_t i = first; i < last; ++i) targets_[i].station->set_fault(*fault);
    return "ok fault " + describe(*fault) + stations;
  }
  if (cmd == "unsolicited") {
    if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) return "error usage: unsolicited on|off";
    for (size_t i = first; i < last; ++i) {
      targets_[i].outstation().set_unsolicited(words[1] == "on");
    }
    return "ok unsolicited " + std::string(words[1]) + stations;
  }
  if (cmd == "restart") {
    for (size_t i = first; i < last; ++i) {
      targets_[i].outstation().restart();
    }
    return "ok restart" + stations;
  }
  if (cmd == "drop") {
    for (size_t i = first; i < last; ++i) targets_[i].station->drop("dropped by command");
    return "ok drop" + stations;
  }
  if (cmd == "status") {
    for (size_t i = first; i < last; ++i) {
      auto& s = *targets_[i].station;
      auto& o = targets_[i].outstation();
      char buf[192];
      std::snprintf(buf, sizeof buf,
                    "port=%u connected=%d iin=%04X events=%zu unsolicited=%s fault=%s clock_offset_ms=%lld", s.port(),
                    s.connected() ? 1 : 0, o.iin(), o.events().size(), hex2(o.enabled_unsolicited_classes()).c_str(),
                    std::string(fault_name(s.fault().kind)).c_str(), static_cast<long long>(o.clock_offset_ms()));
      print_event("status", i, buf);
    }
    return "ok status" + stations;
  }
  if (cmd == "help")
    return stdin_commands_text("help ", 0) + "ok help commands=" + std::to_string(stdin_commands().size());
  if (cmd == "quit") {
    quit_();
    return "ok quit";
  }
  return "error unknown command " + std::string(cmd);
}

}  // namespace sim
