// SPDX-License-Identifier: Apache-2.0
#pragma once
// Parsing of the requests a master sends to an outstation: the application header and each
// object header with its range or count and the raw bytes of its objects.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app_header.h"
#include "app/object_header_reader.h"

namespace dnp3::outstation {

struct RequestHeader {
  uint8_t group = 0;
  uint8_t variation = 0;
  uint8_t qualifier = 0;
  uint32_t start = 0;  // range qualifiers
  uint32_t stop = 0;
  uint32_t count = 0;                // number of objects (range: stop - start + 1); 0 for qualifier 0x06
  std::span<const uint8_t> objects;  // the objects with their index prefixes, if any
  std::span<const uint8_t> whole;    // the header and its objects as received

  // Bytes of the index before each object: 0, 1, 2 or 4.
  size_t prefix() const {
    const auto l = app::qualifier::layout(qualifier);
    return l ? l->prefix : 0;
  }
};

enum class RequestFault : uint8_t {
  NONE,
  UNKNOWN_OBJECT,  // a group/variation whose objects the outstation cannot size
  BAD_QUALIFIER,   // a qualifier not defined for requests, or a count of zero
  BAD_RANGE,       // start after stop
  TRUNCATED,       // fewer bytes than the header announces
};

struct Request {
  uint8_t control = 0;
  uint8_t function = 0;
  std::vector<RequestHeader> headers;  // the headers before the first fault
  RequestFault fault = RequestFault::NONE;
  size_t fault_header = 0;  // position of the faulty header

  app::FunctionCode function_code() const { return app::function_code_from_type(function); }
  uint8_t seq() const { return control & app::SEQ_MASK; }
  bool uns() const { return (control & app::UNS) != 0; }
};

// Parses a request APDU; nullopt if it is shorter than the 2-byte application header.
// READ headers carry no objects; for every other function the objects are sized by the codec's one
// table of object sizes.
std::optional<Request> parse_request(std::span<const uint8_t> apdu);

// Size of one object of a fixed-size type; 0 when unknown or packed (g80v1 is sized by the caller).
size_t request_object_size(uint8_t group, uint8_t variation);

// Text of the headers for output lines: "g60v2/0x06,g30v0/0x01[2..5],g12v1/0x28#1".
std::string describe_headers(const Request& request);

}  // namespace dnp3::outstation
