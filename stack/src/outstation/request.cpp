// SPDX-License-Identifier: Apache-2.0
#include "outstation/request.h"

#include <cstdio>

#include "app/objects.h"

namespace dnp3::outstation {
namespace {

// Turns a request APDU into a Request, sizes single objects and renders headers as text.
// parse_request walks the object headers in order and stops at the first one the reader rejects,
// whose error is reduced here to a RequestFault. A fault does not discard the request: the headers
// parsed before it stay usable, so callers must check fault as well as the optional.
RequestFault fault_of(app::ParseErrorCode code) {
  using C = app::ParseErrorCode;
  switch (code) {
    case C::UNKNOWN_OBJECT:
    case C::QUALIFIER_NOT_ALLOWED: return RequestFault::UNKNOWN_OBJECT;  // objects it cannot size
    case C::UNKNOWN_QUALIFIER:
    case C::COUNT_ZERO:
    case C::BAD_FREE_FORMAT_COUNT: return RequestFault::BAD_QUALIFIER;
    case C::START_AFTER_STOP: return RequestFault::BAD_RANGE;
    case C::HEADER_TOO_SHORT:
    case C::RANGE_TRUNCATED:
    case C::OBJECTS_TRUNCATED: return RequestFault::TRUNCATED;
  }
  return RequestFault::TRUNCATED;
}

}  // namespace

size_t request_object_size(uint8_t group, uint8_t variation) {
  const auto info = app::find_object(group, variation);
  uint64_t bytes = 0;
  // Packed types have no whole-byte size per object, so they share the 0 result with unknown ones;
  // check for 0 before dividing or advancing by it.
  if (!info || info->packed_bits || !app::objects_size(*info, variation, 1, bytes)) return 0;
  return static_cast<size_t>(bytes);
}

std::optional<Request> parse_request(std::span<const uint8_t> apdu) {
  if (apdu.size() < app::REQUEST_HEADER_SIZE) return std::nullopt;
  Request r;
  r.control = apdu[0];
  r.function = apdu[1];
  // A READ or an ASSIGN_CLASS names objects without carrying them; every other function carries its
  // objects.
  const bool names_only =
      r.function_code() == app::FunctionCode::READ || r.function_code() == app::FunctionCode::ASSIGN_CLASS;
  const auto rules = names_only ? app::HeaderRules::REQUEST_NO_OBJECTS : app::HeaderRules::REQUEST_OBJECTS;
  const auto objects = apdu.subspan(app::REQUEST_HEADER_SIZE);
  app::ObjectHeaderReader reader(objects, rules);
  while (!reader.done()) {
    auto h = reader.next();
    if (!h) {
      r.fault = fault_of(h.error().code);
      // Headers parsed so far equal the faulty one's zero-based position: if the third is bad,
      // this is 2.
      r.fault_header = r.headers.size();
      break;
    }
    // Needs objects.data() to point into the APDU even when no objects follow. For g12v1/0x28 with
    // one object, 5 header bytes plus 13 of index and object make whole 18 bytes.
    const size_t header_bytes = h->objects.data() - objects.data() - h->offset;
    // Both spans view the caller's buffer, which must outlive the Request.
    r.headers.push_back(RequestHeader{h->group, h->variation, h->qualifier, h->start, h->stop, h->count, h->objects,
                                      objects.subspan(h->offset, header_bytes + h->objects.size())});
  }
  return r;
}

std::string describe_headers(const Request& request) {
  std::string out;
  char buf[64];
  for (const auto& h : request.headers) {
    if (!out.empty()) out += ',';
    std::snprintf(buf, sizeof buf, "g%uv%u/0x%02X", h.group, h.variation, h.qualifier);
    out += buf;
    // Relies on the start-stop qualifiers having the lowest codes.
    if (h.qualifier <= app::qualifier::UINT32_START_STOP) {
      std::snprintf(buf, sizeof buf, "[%u..%u]", h.start, h.stop);
      out += buf;
    } else if (h.qualifier != app::qualifier::ALL_OBJECTS) {
      std::snprintf(buf, sizeof buf, "#%u", h.count);
      out += buf;
    }
  }
  return out.empty() ? std::string(1, '-') : out;
}

}  // namespace dnp3::outstation
