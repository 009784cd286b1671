// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "params" of the device operations ("timesync", "freeze", "restart"), checked before anything
// is sent: each gives its typed value, or the fault that names what is wrong.
#include <optional>
#include <string>
#include <string_view>

#include "agent/result.h"
#include "dnp3stack/master.h"
#include "server/json.h"

struct TimesyncParams {
  // None named: the outstation's own "time_sync" setting decides.
  std::optional<dnp3::TimeSyncMode> method;
};

struct FreezeParams {
  bool clear = false;
  bool ack = true;
  dnp3::FreezeType type() const;
};

struct RestartParams {
  dnp3::RestartType type = dnp3::RestartType::COLD;
};

// `params` is the request's "params" object, empty when absent. Absent members take their defaults:
// no method, clear false, ack true; a restart's "type" has none.
Result<TimesyncParams, ParamFault> parse_timesync_params(const json::Object& params);
Result<FreezeParams, ParamFault> parse_freeze_params(const json::Object& params);
Result<RestartParams, ParamFault> parse_restart_params(const json::Object& params);
