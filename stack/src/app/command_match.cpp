#include "app/command_match.h"

#include "app/object_decoders.h"
#include "app/response_parser.h"

namespace dnp3::app {
namespace {

ControlCode control_code(uint8_t raw) {
  switch (raw) {
    case 0x00: case 0x20: case 0x01: case 0x21: case 0x02: case 0x22: case 0x03: case 0x23:
    case 0x04: case 0x24: case 0x41: case 0x61: case 0x81: case 0xA1:
      return static_cast<ControlCode>(raw);
    default:
      return ControlCode::UNDEFINED;
  }
}

// Whether the echoed object (without its index) repeats the command; the status byte is not compared.
bool same(const ControlRelayOutputBlock& sent, const uint8_t* p) {
  return control_code(p[0]) == sent.functionCode && p[1] == sent.count && wire::u32(p + 2) == sent.onTimeMS &&
         wire::u32(p + 6) == sent.offTimeMS;
}
template <class T>
bool same(const T& sent, const uint8_t* p) {
  return wire::read<decltype(sent.value)>(p) == sent.value;
}

size_t object_size(const ControlRelayOutputBlock&) { return 11; }
template <class T>
size_t object_size(const T& sent) { return sizeof(sent.value) + 1; }

bool is_command_echo(const ObjectHeader& h) {
  const bool prefixed = h.qualifier == 0x17 || h.qualifier == 0x28;
  return prefixed && ((h.group == 12 && h.variation == 1) || (h.group == 41 && h.variation >= 1 && h.variation <= 4));
}

}  // namespace

std::vector<CommandPointResult> initial_results(const CommandSet& commands) {
  std::vector<CommandPointResult> points;
  for (uint32_t hi = 0; hi < commands.headers.size(); ++hi) {
    std::visit([&](const auto& items) {
      for (const auto& item : items) points.push_back(CommandPointResult{hi, item.index});
    }, commands.headers[hi].items);
  }
  return points;
}

CommandMatch match_command_response(const CommandSet& commands, std::span<const uint8_t> objects) {
  CommandMatch match{TaskCompletion::SUCCESS, initial_results(commands)};
  const auto fragment = parse_response(objects);
  if (!fragment) {
    match.summary = TaskCompletion::FAILURE_BAD_RESPONSE;
    return match;
  }
  for (const auto& h : fragment->headers) {
    if (!is_command_echo(h)) {
      match.summary = TaskCompletion::FAILURE_BAD_RESPONSE;
      return match;
    }
  }

  size_t first_point = 0;  // of the request header matched against response header i
  for (size_t i = 0; i < fragment->headers.size() && i < commands.headers.size(); ++i) {
    const ObjectHeader& echo = fragment->headers[i];
    const CommandHeader& sent = commands.headers[i];
    const size_t base = first_point;
    first_point += sent.size();
    if (echo.group != sent.group() || echo.variation != sent.variation() || echo.qualifier != sent.qualifier ||
        echo.count > sent.size())
      continue;

    std::visit([&](const auto& items) {
      const uint8_t* p = echo.objects.data();
      const size_t prefix = echo.prefix_size();
      for (uint32_t j = 0; j < echo.count; ++j) {
        const auto& item = items[j];
        const uint16_t index = prefix == 1 ? p[0] : wire::u16(p);
        const uint8_t* object = p + prefix;
        const size_t size = object_size(item.value);
        p += prefix + size;
        if (index != item.index) continue;
        CommandPointResult& point = match.points[base + j];
        if (same(item.value, object)) {
          point.state = CommandPointState::SUCCESS;
          point.status = command_status(object[size - 1]);
        } else {
          point.state = CommandPointState::OPERATE_FAIL;
        }
      }
    }, sent.items);
  }
  return match;
}

}  // namespace dnp3::app
