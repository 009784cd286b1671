// SPDX-License-Identifier: Apache-2.0
#include "log/logger.h"

namespace dnp3 {

// Passes a line to the handler if the filter lets its flag through, and formats bytes as hex text.
void Logger::log(uint32_t flag, std::string_view message, std::string_view location) const {
  if (!enabled(flag)) return;
  // enabled() has also ruled out a null handler.
  handler_->Log(LogEntry{id_, flag, location, message, tag_});
}

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 0x0F]);
  }
  return out;
}

}  // namespace dnp3
