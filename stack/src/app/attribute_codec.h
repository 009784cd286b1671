// SPDX-License-Identifier: Apache-2.0
#pragma once
// Device attributes (group 0) on the wire: each object is a data type code, a length L and L
// octets of value, under a header whose range is the attribute set, not a point index. Values are
// decoded by their length, never by their variation, and types without a decoding are kept as
// bytes so that the rest of the fragment still decodes.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/parse_error.h"
#include "dnp3stack/object_requests.h"

namespace dnp3::app {

constexpr uint8_t ATTRIBUTE_GROUP = 0;
constexpr uint8_t ALL_ATTRIBUTES = 254;  // request only: every attribute of the set
constexpr uint8_t ATTRIBUTE_LIST = 255;  // the list of the set's attribute variations

// Appends the attributes of a response's object bytes to `out`, at most `limit` in all; the error
// when a header is not group 0 with a range qualifier, or the objects do not add up. Nothing of a
// rejected fragment is appended.
std::optional<ParseError> decode_attributes(std::span<const uint8_t> objects, std::vector<DeviceAttribute>& out,
                                            size_t limit);

// Writes `00 vv 00 SS SS` and the object; integers take the fewest octets that hold them. False
// when the value does not fit in 255 octets (nothing written then).
bool encode_attribute(const DeviceAttribute& attribute, std::vector<uint8_t>& out);

}  // namespace dnp3::app
