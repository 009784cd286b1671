// SPDX-License-Identifier: Apache-2.0
// The outstation's answers to ASSIGN_CLASS and to reads of its device attributes (group 0).
#include <algorithm>

#include "app/attribute_codec.h"
#include "app/object_decoders.h"
#include "outstation/outstation.h"

namespace dnp3::outstation {
namespace {

// Handles ASSIGN_CLASS by writing event classes into the live database, and gathers device
// attributes for reads. A class header applies to the point headers that follow it, so header
// order matters. Assignments last until forget_class_assignments copies the classes back from
// initial_db_. For attributes, select_attributes collects what respond_read asks for, and
// write_attributes lays the collected list out afterwards.
constexpr uint8_t CLASS_GROUP = 60;
constexpr uint8_t ATTRIBUTE_LIST_TYPE = static_cast<uint8_t>(AttributeType::LIST);

// The indexes a header of an ASSIGN_CLASS names among `size` points; nothing when one is missing.
std::optional<std::vector<uint32_t>> named_indexes(const RequestHeader& h, size_t size) {
  namespace q = app::qualifier;
  std::vector<uint32_t> out;
  if (h.qualifier == q::ALL_OBJECTS) {
    for (uint32_t i = 0; i < size; ++i) out.push_back(i);
    return out;
  }
  if (h.qualifier <= q::UINT32_START_STOP) {
    // One index past the end refuses the whole header: with ten points 0..9 passes and 5..10 does
    // not. It also keeps the loop below from wrapping at the largest 32-bit stop.
    if (h.stop >= size) return std::nullopt;
    for (uint32_t i = h.start; i <= h.stop; ++i) out.push_back(i);
    return out;
  }
  const size_t prefix = h.prefix();
  // The header must hold indexes and nothing else: a count of 3 with 2-byte indexes needs exactly
  // 6 bytes.
  if (prefix == 0 || h.objects.size() != size_t{h.count} * prefix) return std::nullopt;
  for (size_t at = 0; at < h.objects.size(); at += prefix) {
    const uint8_t* p = h.objects.data() + at;
    const uint32_t index = prefix == 1 ? p[0] : prefix == 2 ? app::wire::u16(p) : app::wire::u32(p);
    if (index >= size) return std::nullopt;
    out.push_back(index);
  }
  return out;
}

std::string range_text(const std::vector<uint32_t>& indexes) {
  if (indexes.empty()) return "none";
  return std::to_string(indexes.front()) + ".." + std::to_string(indexes.back()) + " (" +
         std::to_string(indexes.size()) + ")";
}

}  // namespace

void Outstation::respond_assign_class(const Request& request) {
  uint8_t iin2 = request.fault == RequestFault::NONE             ? 0
                 : request.fault == RequestFault::UNKNOWN_OBJECT ? app::iin2::OBJECT_UNKNOWN
                                                                 : app::iin2::PARAM_ERROR;
  constexpr int NO_CLASS = -1;  // no class header yet, or a bad one
  int event_class = NO_CLASS;
  for (const auto& h : request.headers) {
    if (h.group == CLASS_GROUP) {
      if (h.variation < 1 || h.variation > 4 || h.qualifier != app::qualifier::ALL_OBJECTS) {
        iin2 |= app::iin2::PARAM_ERROR;
        // Forgetting the earlier class makes the point headers after a bad class header fail,
        // instead of silently taking the previous class.
        event_class = NO_CLASS;
      } else {
        // Variations 1..4 become classes 0..3, so g60v1 turns a point's events off.
        event_class = h.variation - 1;
      }
      continue;
    }
    const auto kind = kind_of_static_group(h.group);
    if (!kind || event_group(*kind) == 0) {
      iin2 |= app::iin2::OBJECT_UNKNOWN;
      continue;
    }
    auto& points = db_.of(*kind);
    const auto indexes = named_indexes(h, points.size());
    if (event_class == NO_CLASS || !indexes) {
      iin2 |= app::iin2::PARAM_ERROR;
      continue;
    }
    // Affects later events only; those already buffered keep the class add_event copied into them.
    for (const uint32_t i : *indexes) points[i].event_class = static_cast<uint8_t>(event_class);
    log("assign", "class=" + std::to_string(event_class) + " kind=" + std::string(kind_name(*kind)) +
                      " indexes=" + range_text(*indexes));
  }
  respond_null(request.seq(), iin2);
}

void Outstation::forget_class_assignments() {
  for (size_t k = 0; k < POINT_KINDS; ++k) {
    auto& now = db_.points[k];
    const auto& initial = initial_db_.points[k];
    // Only the class is restored; values and flags stay as they are.
    for (size_t i = 0; i < std::min(now.size(), initial.size()); ++i) now[i].event_class = initial[i].event_class;
  }
}

uint8_t Outstation::select_attributes(const RequestHeader& h, std::vector<DeviceAttribute>& out) const {
  namespace q = app::qualifier;
  uint32_t first = 0, last = 0xFF;
  if (h.qualifier <= q::UINT16_START_STOP) {
    first = h.start;
    // For attributes the range names sets, not points. A range of 0..65535 is cut to 0..255, while
    // 300..400 leaves the loop nothing to visit and is refused at the end.
    last = std::min<uint32_t>(h.stop, 0xFF);
  } else if (h.qualifier != q::ALL_OBJECTS) {
    return app::iin2::PARAM_ERROR;
  }
  const auto& all = config_.attributes;
  const size_t before = out.size();
  for (uint32_t set = first; set <= last; ++set) {
    std::vector<DeviceAttribute> of_set;
    for (const auto& a : all) {
      if (a.set == set) of_set.push_back(a);
    }
    if (of_set.empty()) continue;
    // Gives both the full dump and the attribute list ascending variations, whatever order the
    // configuration has.
    std::sort(of_set.begin(), of_set.end(), [](const auto& a, const auto& b) { return a.variation < b.variation; });
    if (h.variation == app::ALL_ATTRIBUTES) {
      out.insert(out.end(), of_set.begin(), of_set.end());
    } else if (h.variation == app::ATTRIBUTE_LIST) {
      std::vector<AttributeListEntry> list;
      for (const auto& a : of_set) list.push_back({a.variation, 0});
      out.push_back({static_cast<uint8_t>(set), app::ATTRIBUTE_LIST, ATTRIBUTE_LIST_TYPE, std::move(list)});
    } else {
      for (const auto& a : of_set) {
        if (a.variation == h.variation) out.push_back(a);
      }
    }
  }
  // An attribute or set the device does not have: refused as the function.
  return out.size() == before ? app::iin2::FUNC_NOT_SUPPORTED : 0;
}

void Outstation::write_attributes(FragmentWriter& writer, const std::vector<DeviceAttribute>& attributes) const {
  std::vector<uint8_t> object;
  for (const auto& a : attributes) {
    object.clear();
    // An attribute that cannot be encoded is left out without setting an IIN bit.
    if (app::encode_attribute(a, object)) writer.add_header(object);
  }
}

}  // namespace dnp3::outstation
