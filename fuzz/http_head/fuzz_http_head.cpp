// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes as what a monitoring connection received: the head reader stays inside them and
// within its limits, and reads a head the same whether or not more bytes follow it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "monitor/http_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr HttpLimits LIMITS{512, 8, 64};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const HeadRead read = read_request_head(bytes, LIMITS);
  if (read.kind != HeadRead::Kind::COMPLETE) return 0;
  if (read.head_bytes > bytes.size() || read.head_bytes > LIMITS.max_head_bytes) std::abort();
  if (read.head.body_length > LIMITS.max_body) std::abort();
  const auto inside = [&](std::string_view part) {
    return part.data() >= bytes.data() && part.data() + part.size() <= bytes.data() + read.head_bytes;
  };
  if (!inside(read.head.method) || !inside(read.head.target)) std::abort();
  const HeadRead alone = read_request_head(bytes.substr(0, read.head_bytes), LIMITS);
  if (alone.kind != HeadRead::Kind::COMPLETE || alone.head_bytes != read.head_bytes ||
      alone.head.target != read.head.target || alone.head.keep_alive != read.head.keep_alive) {
    std::abort();
  }
  return 0;
}
