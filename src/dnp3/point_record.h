// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the agent keeps of one reported point: the newest value and flags plus the facts of the
// object header that carried them. Kept compact (enums, not their texts) since a master may hold
// tens of thousands of points and no operation reads the header facts.
#include <cstdint>
#include <optional>

#include "dnp3stack/measurements.h"

// The six facts of the carrying object header, as the stack reported them.
struct HeaderFacts {
  dnp3::GroupVariation group_variation = dnp3::GroupVariation::UNKNOWN;
  dnp3::QualifierCode qualifier_code = dnp3::QualifierCode::UNDEFINED;
  dnp3::TimestampMode ts_mode = dnp3::TimestampMode::INVALID;
  bool event_variation = false;
  bool flags_valid = false;
  uint32_t header_index = 0;

  static HeaderFacts of(const dnp3::HeaderInfo& info) {
    return {info.gv, info.qualifier, info.tsmode, info.isEventVariation, info.flagsValid, info.headerIndex};
  }
};

// Value of a time-and-interval point: the DNP3 time (ms since the Unix epoch) and the interval count.
struct TimeInterval {
  uint64_t time = 0;
  uint32_t interval = 0;
  bool operator==(const TimeInterval&) const = default;
};

template <class V>
struct PointRecord {
  HeaderFacts header;
  uint16_t index = 0;
  std::optional<uint8_t> flags;  // absent only for kinds that carry none (time-and-interval)
  V value{};
  // The time that came with the value (ms since the Unix epoch); meaningful only when the header
  // says the report carried one (header.ts_mode is not INVALID).
  uint64_t time = 0;

  std::optional<uint64_t> reported_time() const {
    return header.ts_mode == dnp3::TimestampMode::INVALID ? std::nullopt : std::optional<uint64_t>(time);
  }
};

// Quality test of reads and writes: online alone (0x01) or online with a binary's state bit (0x81).
inline bool is_online(std::optional<uint8_t> flags) { return flags == uint8_t{0x01} || flags == uint8_t{0x81}; }

// COMM_LOST, the same bit in every point type's flags.
inline constexpr uint8_t COMM_LOST = 0x04;

// A double-bit input keeps its state in bits 6-7: online is the online bit with the other quality
// bits clear, whatever the state.
inline bool is_double_bit_online(std::optional<uint8_t> flags) { return flags && (*flags & 0x3F) == 0x01; }
