// SPDX-License-Identifier: Apache-2.0
#include "app/object_requests.h"

#include "app/attribute_codec.h"
#include "app/object_writer.h"

namespace dnp3::app {
namespace {

constexpr uint8_t CLASS_GROUP = 60;
constexpr uint8_t MAX_EVENT_CLASS = 3;

std::vector<uint8_t> request(uint8_t seq, FunctionCode function) {
  std::vector<uint8_t> out;
  ObjectWriter(out).request_header(AppControl::request(seq), function);
  return out;
}

bool write_header(ObjectWriter& w, const ObjectHeaderSpec& h) {
  if (!h.valid()) return false;
  switch (h.qualifier) {
    case 0x00: w.range8(h.group, h.variation, static_cast<uint8_t>(h.start), static_cast<uint8_t>(h.stop)); break;
    case 0x01: w.range16(h.group, h.variation, h.start, h.stop); break;
    case 0x07: w.count8(h.group, h.variation, static_cast<uint8_t>(h.count)); break;
    case 0x08: w.count16(h.group, h.variation, h.count); break;
    default: w.all_objects(h.group, h.variation); break;
  }
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> object_headers_read(uint8_t seq, std::span<const ObjectHeaderSpec> headers) {
  auto out = request(seq, FunctionCode::READ);
  ObjectWriter w(out);
  for (const auto& h : headers) {
    if (!write_header(w, h)) return std::nullopt;
  }
  return out;
}

std::optional<std::vector<uint8_t>> assign_class_request(uint8_t seq, std::span<const ClassAssignment> assignments) {
  if (assignments.empty()) return std::nullopt;
  auto out = request(seq, FunctionCode::ASSIGN_CLASS);
  ObjectWriter w(out);
  for (const auto& a : assignments) {
    if (a.eventClass > MAX_EVENT_CLASS || a.points.empty()) return std::nullopt;
    w.all_objects(CLASS_GROUP, static_cast<uint8_t>(a.eventClass + 1));
    for (const auto& h : a.points) {
      if (!write_header(w, h)) return std::nullopt;
    }
  }
  return out;
}

std::optional<std::vector<uint8_t>> attribute_read(uint8_t seq, const AttributeQuery& query) {
  if (query.variations.empty()) return std::nullopt;
  auto out = request(seq, FunctionCode::READ);
  ObjectWriter w(out);
  for (const uint8_t v : query.variations) w.range8(ATTRIBUTE_GROUP, v, query.set, query.set);
  return out;
}

}  // namespace dnp3::app
