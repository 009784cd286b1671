// SPDX-License-Identifier: Apache-2.0
#include "agent/device_params.h"

#include <array>
#include <utility>

#include "agent/request_members.h"
#include "dnp3/outstation_config.h"

// Each flag picks one half of the function: `clear` chooses between freeze-and-clear and immediate
// freeze, and a false `ack` chooses the NR form. The defaults, clear false and ack true, give
// IMMED_FREEZE.
dnp3::FreezeType FreezeParams::type() const {
  if (clear) return ack ? dnp3::FreezeType::FREEZE_CLEAR : dnp3::FreezeType::FREEZE_CLEAR_NR;
  return ack ? dnp3::FreezeType::IMMED_FREEZE : dnp3::FreezeType::IMMED_FREEZE_NR;
}

Result<TimesyncParams, ParamFault> parse_timesync_params(const json::Object& params) {
  const json::Value& method = member(params, "method");
  if (method.is_null()) return TimesyncParams{};
  if (method.is_string()) {
    for (const auto& [word, mode] : TIME_SYNC_WORDS) {
      // The table also serves the outstation's "time_sync" setting, where None is a valid mode;
      // here its word is skipped and ends in the fault below.
      if (mode != dnp3::TimeSyncMode::None && method.as_string() == word) return TimesyncParams{mode};
    }
  }
  return failure(ParamFault{"method", "The \"method\" must be \"lan\", \"non_lan\" or \"write\""});
}

Result<FreezeParams, ParamFault> parse_freeze_params(const json::Object& params) {
  FreezeParams out;
  // Each name is paired with a pointer to its field in `out`, so both flags share one check. A
  // null value leaves the default in place, and the first value that is not a boolean ends the
  // loop.
  for (auto [name, into] : {std::pair<std::string_view, bool*>{"clear", &out.clear}, {"ack", &out.ack}}) {
    const json::Value& value = member(params, name);
    if (value.is_null()) continue;
    if (!value.is_bool()) {
      return failure(ParamFault{name, "The \"" + std::string(name) + "\" parameter must be true or false"});
    }
    *into = value.as_bool();
  }
  return out;
}

// There is no default to fall back on: a missing "type" fails both string tests and reaches the
// same fault as a wrong word.
Result<RestartParams, ParamFault> parse_restart_params(const json::Object& params) {
  const json::Value& type = member(params, "type");
  if (type.is_string() && type.as_string() == "cold") return RestartParams{dnp3::RestartType::COLD};
  if (type.is_string() && type.as_string() == "warm") return RestartParams{dnp3::RestartType::WARM};
  return failure(ParamFault{"type", "The \"type\" must be \"cold\" or \"warm\""});
}
