// SPDX-License-Identifier: Apache-2.0
#pragma once
// A master's note of the objects its outstation sends that no measurement handler type carries:
// one DEBUG line per group/variation for the life of the master, not one per poll (at thousands of
// outstations a line per poll is a flood).
#include <cstdint>
#include <vector>

#include "app/response_parser.h"
#include "log/logger.h"

namespace dnp3 {

class SkippedObjectLog final : public app::SkippedObjects {
 public:
  // Pairs remembered per master; past it one more line says the rest go unlogged.
  static constexpr size_t MAX_PAIRS = 32;

  explicit SkippedObjectLog(const Logger& logger) : logger_(logger) {}
  void skipped(uint8_t group, uint8_t variation) override;

 private:
  const Logger& logger_;
  std::vector<uint16_t> logged_;  // group << 8 | variation
  bool full_noted_ = false;
};

}  // namespace dnp3
