// SPDX-License-Identifier: Apache-2.0
// A client's "write" value in object form, as both output kinds read it: any JSON object gives a
// command or a refusal, and a command keeps to the ranges its form promises.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/write_values.h"
#include "server/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  auto* value = std::get_if<json::Value>(&parsed);
  if (value == nullptr || !value->is_object()) return 0;
  const auto binary = binary_output_command(value->as_object());
  if (const auto* command = std::get_if<OutputCommand>(&binary)) {
    const auto& crob = std::get<dnp3::ControlRelayOutputBlock>(command->command);
    if (crob.count == 0) std::abort();
  } else if (std::get<std::string>(binary).empty()) {
    std::abort();
  }
  const auto analog = analog_output_command(value->as_object());
  if (const auto* command = std::get_if<OutputCommand>(&analog)) {
    if (std::holds_alternative<dnp3::ControlRelayOutputBlock>(command->command)) std::abort();
  } else if (std::get<std::string>(analog).empty()) {
    std::abort();
  }
  return 0;
}
