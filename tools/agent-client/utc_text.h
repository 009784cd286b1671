// SPDX-License-Identifier: Apache-2.0
#pragma once
#include <cstdint>
#include <string>

namespace client {

// Milliseconds since the Unix epoch as 2026-01-31T12:00:00.250Z.
std::string utc_text(uint64_t ms);

}  // namespace client
