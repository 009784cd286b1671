#include "outstation/request.h"

#include <cstdio>

namespace dnp3::outstation {
namespace {

constexpr uint8_t kRead = 0x01;

uint32_t le(std::span<const uint8_t> b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// Parses one header at `pos`; returns the position after it, or nullopt with `fault` set.
std::optional<size_t> parse_header(std::span<const uint8_t> b, size_t pos, bool read, RequestHeader& h,
                                   RequestFault& fault) {
  if (b.size() - pos < 3) {
    fault = RequestFault::Truncated;
    return std::nullopt;
  }
  h.group = b[pos];
  h.variation = b[pos + 1];
  h.qualifier = b[pos + 2];
  size_t p = pos + 3;
  size_t range_bytes = 0;
  size_t prefix = 0;
  bool ranged = false;
  switch (h.qualifier) {
    case 0x00: range_bytes = 1; ranged = true; break;
    case 0x01: range_bytes = 2; ranged = true; break;
    case 0x06: break;
    case 0x07: range_bytes = 1; break;
    case 0x08: range_bytes = 2; break;
    case 0x17: range_bytes = 1; prefix = 1; break;
    case 0x28: range_bytes = 2; prefix = 2; break;
    default: fault = RequestFault::BadQualifier; return std::nullopt;
  }
  if (ranged) {
    if (b.size() - p < 2 * range_bytes) {
      fault = RequestFault::Truncated;
      return std::nullopt;
    }
    h.start = le(b, p, range_bytes);
    h.stop = le(b, p + range_bytes, range_bytes);
    p += 2 * range_bytes;
    if (h.start > h.stop) {
      fault = RequestFault::BadRange;
      return std::nullopt;
    }
    h.count = h.stop - h.start + 1;
  } else if (range_bytes > 0) {
    if (b.size() - p < range_bytes) {
      fault = RequestFault::Truncated;
      return std::nullopt;
    }
    h.count = le(b, p, range_bytes);
    p += range_bytes;
    if (h.count == 0) {
      fault = RequestFault::BadQualifier;
      return std::nullopt;
    }
  }
  size_t data = 0;
  if (!read && h.count > 0) {
    if (h.group == 80 && h.variation == 1 && prefix == 0) {
      data = (h.count + 7) / 8;
    } else {
      const size_t size = request_object_size(h.group, h.variation);
      if (size == 0) {
        fault = RequestFault::UnknownObject;
        return std::nullopt;
      }
      data = static_cast<size_t>(h.count) * (size + prefix);
    }
  }
  if (b.size() - p < data) {
    fault = RequestFault::Truncated;
    return std::nullopt;
  }
  h.objects = b.subspan(p, data);
  h.whole = b.subspan(pos, p + data - pos);
  return p + data;
}

}  // namespace

size_t request_object_size(uint8_t group, uint8_t variation) {
  switch (group) {
    case 12: return variation == 1 ? 11 : 0;
    case 41:
      switch (variation) {
        case 1: return 5;
        case 2: return 3;
        case 3: return 5;
        case 4: return 9;
      }
      return 0;
    case 50:
      if (variation == 1 || variation == 3) return 6;
      if (variation == 4) return 11;
      return 0;
  }
  return 0;
}

std::optional<Request> parse_request(std::span<const uint8_t> apdu) {
  if (apdu.size() < 2) return std::nullopt;
  Request r;
  r.control = apdu[0];
  r.function = apdu[1];
  const bool read = r.function == kRead;
  size_t pos = 2;
  while (pos < apdu.size()) {
    RequestHeader h;
    auto next = parse_header(apdu, pos, read, h, r.fault);
    if (!next) {
      r.fault_header = r.headers.size();
      break;
    }
    r.headers.push_back(h);
    pos = *next;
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
    if (h.qualifier == 0x00 || h.qualifier == 0x01) {
      std::snprintf(buf, sizeof buf, "[%u..%u]", h.start, h.stop);
      out += buf;
    } else if (h.qualifier != 0x06) {
      std::snprintf(buf, sizeof buf, "#%u", h.count);
      out += buf;
    }
  }
  return out.empty() ? std::string(1, '-') : out;
}

}  // namespace dnp3::outstation
