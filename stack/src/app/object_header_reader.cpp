// SPDX-License-Identifier: Apache-2.0
#include "app/object_header_reader.h"

#include "app/object_decoders.h"
#include "app/objects.h"

namespace dnp3::app {

namespace {

// Free format must be tested before the last line: its layout has no range and no prefix, so it
// would otherwise be judged as a plain count.
bool allowed_in_response(const ObjectInfo& info, uint8_t q, const qualifier::Layout& l) {
  if (q == qualifier::ALL_OBJECTS) return true;
  if (q == qualifier::UINT16_FREE_FORMAT) return info.families & QF_FREE;
  if (l.range) return info.families & QF_RANGE;
  return info.families & (l.prefix ? QF_PREFIX : QF_COUNT);
}

uint32_t number(const uint8_t* p, size_t width) { return width == 1 ? p[0] : width == 2 ? wire::u16(p) : wire::u32(p); }

}  // namespace

// Moving to the end makes done() true, so a caller's loop stops at the first bad header. The error
// carries whatever fields next() had filled in by then.
ParseError ObjectHeaderReader::fail(ParseErrorCode code, const ObjectHeader& h) {
  pos_ = bytes_.size();
  return ParseError{code, h.header_index, h.offset, h.group, h.variation, h.qualifier};
}

Result<ObjectHeader> ObjectHeaderReader::next() {
  ObjectHeader h;
  h.header_index = index_++;
  h.offset = pos_;
  const size_t left = bytes_.size() - pos_;
  const uint8_t* p = bytes_.data() + pos_;
  if (left < 3) return fail(ParseErrorCode::HEADER_TOO_SHORT, h);
  h.group = p[0];
  h.variation = p[1];
  h.qualifier = p[2];

  const auto info = find_object(h.group, h.variation);
  const bool with_objects = rules_ != HeaderRules::REQUEST_NO_OBJECTS;
  // Without a table entry the objects' size is unknown, so the next header could not be found.
  // Past this check info is empty only under REQUEST_NO_OBJECTS, and the later uses of *info are
  // guarded by the rules.
  if (!info && with_objects) return fail(ParseErrorCode::UNKNOWN_OBJECT, h);
  const auto layout = qualifier::layout(h.qualifier);
  if (!layout) return fail(ParseErrorCode::UNKNOWN_QUALIFIER, h);
  if (rules_ == HeaderRules::RESPONSE && !allowed_in_response(*info, h.qualifier, *layout))
    return fail(ParseErrorCode::QUALIFIER_NOT_ALLOWED, h);
  h.prefix = layout->prefix;

  const bool free_format = h.qualifier == qualifier::UINT16_FREE_FORMAT;
  // Bytes after the qualifier: 4 for 0x01 (two 2-byte numbers), 2 for 0x28, 3 for 0x5B (count and
  // size), 0 for 0x06.
  const size_t field = layout->range ? 2 * layout->width : layout->width + (free_format ? 2 : 0);
  if (left - 3 < field) return fail(ParseErrorCode::RANGE_TRUNCATED, h);
  const uint8_t* f = p + 3;

  uint64_t count = 0;
  if (layout->range) {
    h.start = number(f, layout->width);
    h.stop = number(f + layout->width, layout->width);
    if (h.start > h.stop) return fail(ParseErrorCode::START_AFTER_STOP, h);
    // Widened before the + 1, since 0 to 0xFFFFFFFF is 2^32 indexes, which wraps to 0 in 32 bits.
    count = uint64_t{h.stop} - h.start + 1;
  } else if (layout->width > 0) {
    count = number(f, layout->width);
    if (count == 0 && !free_format) return fail(ParseErrorCode::COUNT_ZERO, h);
  }
  h.count = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
  if (free_format) {
    h.free_format_size = wire::u16(f + 1);
    if (count != 1) return fail(ParseErrorCode::BAD_FREE_FORMAT_COUNT, h);
  }

  // Sizes in 64 bits: a 32-bit count of 15-byte objects does not wrap.
  uint64_t size = count * layout->prefix;  // a READ's index list, or the prefixes of objects
  if (with_objects && h.qualifier != qualifier::ALL_OBJECTS) {
    uint64_t body = 0;
    if (free_format) {
      body = h.free_format_size;
    } else if (!objects_size(*info, h.variation, count, body)) {
      return fail(ParseErrorCode::QUALIFIER_NOT_ALLOWED, h);  // an object known only without data
    }
    // Three 3-byte objects under 0x28 take 3 * 2 index bytes plus 9, so 15.
    size += body;
  }
  const size_t consumed = 3 + field;
  // This bound must hold before subspan, which does not check its arguments, and before size is
  // narrowed to size_t.
  if (size > left - consumed) return fail(ParseErrorCode::OBJECTS_TRUNCATED, h);
  h.objects = bytes_.subspan(pos_ + consumed, static_cast<size_t>(size));
  pos_ += consumed + static_cast<size_t>(size);
  return h;
}

}  // namespace dnp3::app
