// SPDX-License-Identifier: Apache-2.0
#pragma once
// Builders of requests made of object headers the caller chooses: a READ of any headers, an
// ASSIGN_CLASS and a READ of device attributes. Each returns the whole APDU, or nothing when a
// header cannot be encoded.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dnp3stack/object_requests.h"

namespace dnp3::app {

// READ with one object header for each one asked for, in order.
std::optional<std::vector<uint8_t>> object_headers_read(uint8_t seq, std::span<const ObjectHeaderSpec> headers);

// ASSIGN_CLASS: per assignment a class header (g60v1 for class 0, g60v2..v4 for classes 1..3,
// qualifier 0x06), then the headers of the points it applies to. Nothing for a class above 3, an
// assignment without points or no assignment at all.
std::optional<std::vector<uint8_t>> assign_class_request(uint8_t seq, std::span<const ClassAssignment> assignments);

// READ of group 0: per variation `00 vv 00 SS SS` (the set as start and stop). Nothing without a
// variation.
std::optional<std::vector<uint8_t>> attribute_read(uint8_t seq, const AttributeQuery& query);

}  // namespace dnp3::app
