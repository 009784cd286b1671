#include "app/object_header_reader.h"

#include "app/objects.h"

namespace dnp3::app {
namespace {

bool allowed_in_response(const ObjectInfo& info, uint8_t q) {
  switch (q) {
    case qualifier::ALL_OBJECTS: return true;
    case qualifier::UINT8_START_STOP: case qualifier::UINT16_START_STOP: return info.families & QF_RANGE;
    case qualifier::UINT8_CNT_UINT8_INDEX: case qualifier::UINT16_CNT_UINT16_INDEX: return info.families & QF_PREFIX;
    case qualifier::UINT8_CNT: case qualifier::UINT16_CNT: return info.families & QF_COUNT;
    case qualifier::UINT16_FREE_FORMAT: return info.families & QF_FREE;
    default: return false;
  }
}

}  // namespace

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
  if (!info && with_objects) return fail(ParseErrorCode::UNKNOWN_OBJECT, h);

  size_t field = 0;  // bytes of the range / count field
  switch (h.qualifier) {
    case qualifier::ALL_OBJECTS: break;
    case qualifier::UINT8_START_STOP: field = 2; break;
    case qualifier::UINT16_START_STOP: field = 4; break;
    case qualifier::UINT8_CNT: case qualifier::UINT8_CNT_UINT8_INDEX: field = 1; break;
    case qualifier::UINT16_CNT: case qualifier::UINT16_CNT_UINT16_INDEX: field = 2; break;
    case qualifier::UINT16_FREE_FORMAT: field = 3; break;
    default: return fail(ParseErrorCode::UNKNOWN_QUALIFIER, h);
  }
  if (rules_ == HeaderRules::RESPONSE && !allowed_in_response(*info, h.qualifier))
    return fail(ParseErrorCode::QUALIFIER_NOT_ALLOWED, h);
  if (left - 3 < field) return fail(ParseErrorCode::RANGE_TRUNCATED, h);
  const uint8_t* f = p + 3;
  auto u16 = [](const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); };

  switch (h.qualifier) {
    case qualifier::UINT8_START_STOP:
    case qualifier::UINT16_START_STOP: {
      const bool wide = h.qualifier == qualifier::UINT16_START_STOP;
      h.start = wide ? u16(f) : f[0];
      h.stop = wide ? u16(f + 2) : f[1];
      if (h.start > h.stop) return fail(ParseErrorCode::START_AFTER_STOP, h);
      h.count = uint32_t{h.stop} - h.start + 1;
      break;
    }
    case qualifier::UINT8_CNT: case qualifier::UINT8_CNT_UINT8_INDEX: h.count = f[0]; break;
    case qualifier::UINT16_CNT: case qualifier::UINT16_CNT_UINT16_INDEX: h.count = u16(f); break;
    case qualifier::UINT16_FREE_FORMAT:
      h.count = f[0];
      h.free_format_size = u16(f + 1);
      if (h.count != 1) return fail(ParseErrorCode::BAD_FREE_FORMAT_COUNT, h);
      break;
    default: break;
  }
  if (h.qualifier != qualifier::ALL_OBJECTS && !h.is_range() && h.count == 0)
    return fail(ParseErrorCode::COUNT_ZERO, h);

  uint64_t size = 0;
  if (with_objects && h.qualifier != qualifier::ALL_OBJECTS) {
    if (h.qualifier == qualifier::UINT16_FREE_FORMAT) {
      size = h.free_format_size;
    } else {
      uint64_t body = 0;
      if (!objects_size(*info, h.variation, h.count, body))
        return fail(ParseErrorCode::QUALIFIER_NOT_ALLOWED, h);  // free-format object with a count
      size = body + uint64_t{h.count} * h.prefix_size();
    }
  }
  const size_t consumed = 3 + field;
  if (size > left - consumed) return fail(ParseErrorCode::OBJECTS_TRUNCATED, h);
  h.objects = bytes_.subspan(pos_ + consumed, static_cast<size_t>(size));
  pos_ += consumed + static_cast<size_t>(size);
  return h;
}

}  // namespace dnp3::app
