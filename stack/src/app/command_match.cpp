// SPDX-License-Identifier: Apache-2.0
#include "app/command_match.h"

#include <algorithm>

#include "app/object_decoders.h"
#include "app/object_writer.h"
#include "app/response_parser.h"

namespace dnp3::app {
namespace {

// Whether the echoed object (without its index) repeats the command byte for byte, raw control
// code included; the last byte, the status, is the outstation's answer and not compared.
template <class T>
bool same(const T& sent, std::span<const uint8_t> echoed, std::vector<uint8_t>& scratch) {
  scratch.clear();
  ObjectWriter w(scratch);
  write_command_object(w, sent);
  // The sizes are compared first because std::equal takes no end for the echo and would read past
  // a shorter one.
  return scratch.size() == echoed.size() && std::equal(scratch.begin(), scratch.end() - 1, echoed.begin());
}

bool is_command_echo(const ObjectHeader& h) {
  const bool prefixed =
      h.qualifier == qualifier::UINT8_CNT_UINT8_INDEX || h.qualifier == qualifier::UINT16_CNT_UINT16_INDEX;
  return prefixed && ((h.group == 12 && h.variation == 1) || (h.group == 41 && h.variation >= 1 && h.variation <= 4));
}

size_t items_in(const CommandHeader& header) {
  return std::visit([](const auto& items) { return items.size(); }, header);
}

}  // namespace

// Flattens the headers into one list in request order; match_command_response finds a point by
// that position. Headers of 2 and 3 items give 5 points, the second header's starting at 2.
std::vector<CommandPointResult> initial_results(std::span<const CommandHeader> commands) {
  std::vector<CommandPointResult> points;
  for (uint32_t hi = 0; hi < commands.size(); ++hi) {
    std::visit(
        [&](const auto& items) {
          for (const auto& item : items) points.push_back(CommandPointResult{hi, item.index});
        },
        commands[hi]);
  }
  return points;
}

// A SUCCESS summary says only that the response was well formed; each point carries its own
// outcome, and one that was not echoed keeps its initial state.
CommandMatch match_command_response(std::span<const CommandHeader> commands, IndexQualifierMode mode,
                                    std::span<const uint8_t> objects) {
  CommandMatch match{TaskCompletion::SUCCESS, initial_results(commands)};
  const auto fragment = parse_response(objects);
  if (!fragment) {
    match.summary = TaskCompletion::FAILURE_BAD_RESPONSE;
    return match;
  }
  // All headers are checked before any point is touched, so a bad later header cannot leave
  // earlier points half updated.
  for (const auto& h : fragment->headers) {
    if (!is_command_echo(h)) {
      match.summary = TaskCompletion::FAILURE_BAD_RESPONSE;
      return match;
    }
  }

  std::vector<uint8_t> scratch;
  size_t first_point = 0;  // of request header i within match.points
  // Headers pair up by position; surplus echoed headers are ignored.
  for (size_t i = 0; i < fragment->headers.size() && i < commands.size(); ++i) {
    const ObjectHeader& echo = fragment->headers[i];
    const CommandHeader& sent = commands[i];
    const size_t base = first_point;
    // Advanced before the checks below can skip this header, otherwise later headers would write
    // into the wrong points.
    first_point += items_in(sent);
    const auto gv = command_group_variation(sent);
    // The count limit keeps items[j] and the point index in range; a shorter echo is accepted and
    // leaves the remaining points as they were.
    if (echo.group != gv.group || echo.variation != gv.variation ||
        echo.qualifier != static_cast<uint8_t>(command_qualifier(sent, mode)) || echo.count > items_in(sent))
      continue;

    std::visit(
        [&](const auto& items) {
          const uint8_t* p = echo.objects.data();
          const size_t prefix = echo.prefix_size();
          // Two g12v1 objects with one-byte indexes take 24 bytes: 24 / 2 - 1 = 11 per object.
          const size_t size = echo.objects.size() / echo.count - prefix;  // one type per header
          for (uint32_t j = 0; j < echo.count; ++j) {
            const auto& item = items[j];
            const uint16_t index = prefix == 1 ? p[0] : wire::u16(p);
            const std::span<const uint8_t> object(p + prefix, size);
            // Moves on before the index test, so a point skipped there does not misalign the next
            // one.
            p += prefix + size;
            if (index != item.index) continue;
            CommandPointResult& point = match.points[base + j];
            // The outstation's status is taken only from a faithful echo; with altered values the
            // point fails whatever status came back.
            if (same(item.command, object, scratch)) {
              point.state = CommandPointState::SUCCESS;
              point.status = CommandStatusFromType(object.back());
            } else {
              point.state = CommandPointState::OPERATE_FAIL;
            }
          }
        },
        sent);
  }
  return match;
}

}  // namespace dnp3::app
