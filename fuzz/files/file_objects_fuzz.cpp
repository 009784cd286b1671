// SPDX-License-Identifier: Apache-2.0
// Group 70 bytes -> file objects (the object headers of a fragment) or a directory's descriptors,
// as the first byte picks. Whatever decodes must encode back to bytes that decode the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/file_objects.h"

using namespace dnp3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  if (data[0] & 1) {
    const auto entries = app::parse_directory(bytes);
    if (!entries) return 0;
    const auto again = app::parse_directory(app::encode_directory(*entries));
    if (!again || again->size() != entries->size()) __builtin_trap();
    return 0;
  }
  const auto found = app::read_file_objects(bytes);
  if (!found) return 0;
  for (const auto& object : found->objects) {
    const auto body = app::encode_file_object(object);
    const auto again = app::decode_file_object(app::file_variation(object), body);
    if (!again || app::encode_file_object(*again) != body) __builtin_trap();
  }
  return 0;
}
