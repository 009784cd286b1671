// SPDX-License-Identifier: Apache-2.0
#include "outstation/fragment_writer.h"

#include "app/object_writer.h"

namespace dnp3::outstation {
namespace {

// Builds object headers in place while objects arrive one at a time. The add methods for ranges,
// packed bits and events first test whether the object can join the header still open; if not,
// reserve() finds room for a header and the object together, and a begin method writes the new
// header. Its stop index or count is patched as further objects follow. Starting a fragment
// forgets both the open header and the common time, so that no fragment depends on the one before
// it.
constexpr uint8_t START_STOP8 = 0x00;
constexpr uint8_t START_STOP16 = 0x01;
constexpr uint8_t COUNT8 = 0x07;
constexpr uint8_t COUNT_INDEX16 = 0x28;
constexpr uint8_t CTO_GROUP = 51;
constexpr uint8_t CTO_VARIATION = 1;
constexpr size_t PREFIXED_HEADER_SIZE = 5;  // g v 28 count16
constexpr size_t CTO_SIZE = 10;             // g51v1 07 01 t48
constexpr uint64_t MAX_RELATIVE = 0xFFFF;

}  // namespace

FragmentWriter::FragmentWriter(size_t capacity) : capacity_(capacity) { fragments_.emplace_back(); }

// Leaves the writer as if new, with one empty fragment, because current() takes the last element
// of fragments_ and must find one.
std::vector<Bytes> FragmentWriter::take() {
  std::vector<Bytes> out;
  out.swap(fragments_);
  fragments_.emplace_back();
  open_ = Open::NONE;
  cto_valid_ = false;
  return out;
}

void FragmentWriter::reserve(size_t bytes) {
  // An empty fragment is used even when `bytes` exceeds the capacity: a new one would have no more
  // room and would leave an empty one behind.
  if (current().size() + bytes <= capacity_ || current().empty()) return;
  fragments_.emplace_back();
  open_ = Open::NONE;
  cto_valid_ = false;
}

void FragmentWriter::begin_range(uint8_t group, uint8_t variation, uint16_t index, Open kind) {
  open_ = kind;
  group_ = group;
  variation_ = variation;
  // The first index fixes the field width of the whole header. A range begun at 250 has one-byte
  // fields and can grow to 255; index 256 then opens a new header with two-byte fields.
  qualifier_ = index <= 0xFF ? START_STOP8 : START_STOP16;
  start_ = last_ = index;
  count_ = 1;
  Bytes& out = current();
  header_pos_ = out.size();
  out.push_back(group);
  out.push_back(variation);
  out.push_back(qualifier_);
  if (qualifier_ == START_STOP8) {
    out.push_back(static_cast<uint8_t>(index));
    out.push_back(static_cast<uint8_t>(index));
  } else {
    app::ObjectWriter(out).u16(index);
    app::ObjectWriter(out).u16(index);
  }
  data_pos_ = out.size();
}

void FragmentWriter::set_stop(uint16_t index) {
  last_ = index;
  ++count_;
  Bytes& out = current();
  // The stop follows group, variation, qualifier and start, so it lies at offset 4 with one-byte
  // fields and at offsets 5 and 6, low byte first, with two-byte ones.
  if (qualifier_ == START_STOP8) {
    out[header_pos_ + 4] = static_cast<uint8_t>(index);
  } else {
    out[header_pos_ + 5] = static_cast<uint8_t>(index);
    out[header_pos_ + 6] = static_cast<uint8_t>(index >> 8);
  }
}

void FragmentWriter::add_ranged(uint8_t group, uint8_t variation, uint16_t index, std::span<const uint8_t> object) {
  const bool joins = open_ == Open::RANGE && group == group_ && variation == variation_ && index == last_ + 1 &&
                     (qualifier_ == START_STOP16 || index <= 0xFF) && current().size() + object.size() <= capacity_;
  if (joins) {
    set_stop(index);
  } else {
    reserve((index <= 0xFF ? 5 : 7) + object.size());
    begin_range(group, variation, index, Open::RANGE);
  }
  current().insert(current().end(), object.begin(), object.end());
}

void FragmentWriter::add_packed(uint8_t group, uint8_t variation, uint16_t index, unsigned bits, uint8_t value) {
  const bool same = open_ == Open::PACKED && group == group_ && variation == variation_ && index == last_ + 1 &&
                    (qualifier_ == START_STOP16 || index <= 0xFF);
  // count_ does not include this object yet, so this is the first free bit. With 2-bit objects the
  // fourth starts at bit 6 and fits even into a full fragment, while the fifth starts at bit 8 and
  // needs another byte.
  const size_t bit = same ? static_cast<size_t>(count_) * bits : 0;
  const bool needs_byte = bit % 8 == 0;
  if (same && (!needs_byte || current().size() + 1 <= capacity_)) {
    set_stop(index);
  } else {
    reserve((index <= 0xFF ? 5 : 7) + 1);
    begin_range(group, variation, index, Open::PACKED);
  }
  // By now count_ includes this object, hence the minus one. A third 2-bit object of value 2 has
  // offset 4 and sets 0x20 in the first data byte.
  const size_t offset = static_cast<size_t>(count_ - 1) * bits;
  Bytes& out = current();
  if (offset % 8 == 0) out.push_back(0);
  out[data_pos_ + offset / 8] |= static_cast<uint8_t>((value & ((1u << bits) - 1)) << (offset % 8));
}

void FragmentWriter::begin_prefixed(uint8_t group, uint8_t variation) {
  open_ = Open::PREFIXED;
  group_ = group;
  variation_ = variation;
  qualifier_ = COUNT_INDEX16;
  count_ = 0;
  Bytes& out = current();
  header_pos_ = out.size();
  out.push_back(group);
  out.push_back(variation);
  out.push_back(COUNT_INDEX16);
  // Placeholder for the count, which bump_count() overwrites after each object.
  app::ObjectWriter(out).u16(0);
}

void FragmentWriter::bump_count() {
  ++count_;
  Bytes& out = current();
  out[header_pos_ + 3] = static_cast<uint8_t>(count_);
  out[header_pos_ + 4] = static_cast<uint8_t>(count_ >> 8);
}

void FragmentWriter::add_prefixed(uint8_t group, uint8_t variation, uint16_t index, std::span<const uint8_t> object) {
  const size_t item = 2 + object.size();
  const bool joins =
      open_ == Open::PREFIXED && group == group_ && variation == variation_ && current().size() + item <= capacity_;
  if (!joins) {
    reserve(PREFIXED_HEADER_SIZE + item);
    begin_prefixed(group, variation);
  }
  Bytes& out = current();
  app::ObjectWriter(out).u16(index);
  out.insert(out.end(), object.begin(), object.end());
  bump_count();
}

void FragmentWriter::add_relative(uint8_t group, uint8_t variation, uint16_t index, uint64_t time, uint8_t flags) {
  constexpr size_t ITEM = 2 + 3;
  // The relative time is unsigned and 16 bits wide. With a common time of 1000, an event at 66535
  // still fits as 65535; one at 66536, or at 999, needs a new common time object.
  auto cto_fits = [&] { return cto_valid_ && time >= cto_time_ && time - cto_time_ <= MAX_RELATIVE; };
  const bool joins = open_ == Open::PREFIXED && group == group_ && variation == variation_ && cto_fits() &&
                     current().size() + ITEM <= capacity_;
  if (!joins) {
    // Counted with a common time object, since a new fragment needs one of its own.
    reserve(CTO_SIZE + PREFIXED_HEADER_SIZE + ITEM);
    // Asked again because reserve() may have begun a fragment and dropped the common time. If it
    // still holds, a new event header alone is enough.
    if (!cto_fits()) {
      Bytes& out = current();
      out.push_back(CTO_GROUP);
      out.push_back(CTO_VARIATION);
      out.push_back(COUNT8);
      out.push_back(1);
      app::ObjectWriter(out).time48(time);
      cto_valid_ = true;
      cto_time_ = time;
    }
    begin_prefixed(group, variation);
  }
  Bytes& out = current();
  app::ObjectWriter(out).u16(index);
  out.push_back(flags);
  app::ObjectWriter(out).u16(static_cast<uint16_t>(time - cto_time_));
  bump_count();
}

void FragmentWriter::add_header(std::span<const uint8_t> header) {
  reserve(header.size());
  // Closes the open header: once other bytes follow its objects, nothing more can be appended to
  // it.
  open_ = Open::NONE;
  current().insert(current().end(), header.begin(), header.end());
}

void FragmentWriter::add_single(uint8_t group, uint8_t variation, std::span<const uint8_t> object) {
  reserve(4 + object.size());
  open_ = Open::NONE;
  Bytes& out = current();
  out.push_back(group);
  out.push_back(variation);
  out.push_back(COUNT8);
  out.push_back(1);
  out.insert(out.end(), object.begin(), object.end());
}

}  // namespace dnp3::outstation
