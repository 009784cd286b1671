// SPDX-License-Identifier: Apache-2.0
#pragma once
// Calls an operation of the table: checks the members its row takes, in the row's order, and
// hands its handler the typed call.
#include <cstdint>
#include <optional>

#include "agent/op_context.h"
#include "agent/op_table.h"
#include "server/request.h"
#include "server/task.h"

// `oid` is the registered outstation the request's "oid" names, if any, and `master` its master;
// the request is an object.
Task dispatch(const OpRow& row, OpContext& ctx, std::optional<int64_t> oid, Master* master, Request& request);
