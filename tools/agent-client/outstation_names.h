// SPDX-License-Identifier: Apache-2.0
#pragma once
// The names of the outstations a "status" or "health" reply lists, asked of "describe", for the
// name column of its table.
#include <chrono>
#include <string>

#include "control_link.h"
#include "reply_view.h"

namespace client {

// An outstation that has no name, or whose "describe" fails, is left out.
OutstationNames outstation_names(ControlLink& link, const std::string& reply, std::chrono::milliseconds timeout);

}  // namespace client
