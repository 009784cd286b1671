// SPDX-License-Identifier: Apache-2.0
#pragma once
// `health --stale`: a health reply cut down to its stale rows.
#include <string>

namespace client {

struct StaleRows {
  std::string reply;  // the reply with only the stale rows (as it came when it is not a listing)
  bool any = false;   // whether any row was stale
};

StaleRows keep_stale_rows(const std::string& reply);

}  // namespace client
