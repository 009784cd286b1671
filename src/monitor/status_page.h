// SPDX-License-Identifier: Apache-2.0
#pragma once
// GET /: the status page for a person, HTML with its style and script inline. It fetches /health
// and /outstations (relative to itself, so it also works behind a proxy's path) every 5 s and
// fetches nothing else.
#include <string_view>

extern const std::string_view STATUS_PAGE;
