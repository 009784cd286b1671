// SPDX-License-Identifier: Apache-2.0
#pragma once
// Lays out the object headers of a response over as many fragments as the objects need: points
// with consecutive indices and one group/variation share a range header, events share an
// index-prefixed header, and nothing crosses the size limit of a fragment. The common time object
// that relative-time events need is repeated in every fragment that carries them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "outstation/encode.h"

namespace dnp3::outstation {

class FragmentWriter {
 public:
  // `capacity`: object bytes a fragment may carry (the fragment size less the response header).
  explicit FragmentWriter(size_t capacity);

  // A static object under a start/stop header (qualifier 0x00, or 0x01 once an index passes 255).
  void add_ranged(uint8_t group, uint8_t variation, uint16_t index, std::span<const uint8_t> object);
  // A packed static object of `bits` bits (g1v1, g10v1: 1; g3v1: 2).
  void add_packed(uint8_t group, uint8_t variation, uint16_t index, unsigned bits, uint8_t value);
  // An event object after a 2-byte index (qualifier 0x28).
  void add_prefixed(uint8_t group, uint8_t variation, uint16_t index, std::span<const uint8_t> object);
  // A g2v3/g4v3 event: flags byte and the time relative to a g51v1 common time object.
  void add_relative(uint8_t group, uint8_t variation, uint16_t index, uint64_t time, uint8_t flags);
  // A whole object header with its objects, laid out elsewhere; kept in one fragment.
  void add_header(std::span<const uint8_t> header);
  // One object under a count header (qualifier 0x07, count 1), e.g. g52v2.
  void add_single(uint8_t group, uint8_t variation, std::span<const uint8_t> object);

  // The fragment that the last object went into (0-based).
  size_t fragment_index() const { return fragments_.size() - 1; }
  size_t fragment_count() const { return fragments_.size(); }

  // The object bytes of every fragment; always at least one (maybe empty) fragment.
  std::vector<Bytes> take();

 private:
  enum class Open { NONE, RANGE, PACKED, PREFIXED };
  Bytes& current() { return fragments_.back(); }
  // Makes room for `bytes` in the current fragment, starting a new one if they do not fit.
  void reserve(size_t bytes);
  void begin_range(uint8_t group, uint8_t variation, uint16_t index, Open kind);
  void set_stop(uint16_t index);
  void begin_prefixed(uint8_t group, uint8_t variation);
  void bump_count();

  size_t capacity_;
  std::vector<Bytes> fragments_;
  Open open_ = Open::NONE;
  uint8_t group_ = 0;
  uint8_t variation_ = 0;
  uint8_t qualifier_ = 0;
  size_t header_pos_ = 0;
  size_t data_pos_ = 0;
  uint16_t start_ = 0;
  uint16_t last_ = 0;
  uint16_t count_ = 0;
  bool cto_valid_ = false;
  uint64_t cto_time_ = 0;
};

}  // namespace dnp3::outstation
