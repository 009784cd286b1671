// SPDX-License-Identifier: Apache-2.0
#pragma once
// The operations, one per op name. Each answers with a Reply; the ones that wait are coroutines
// (see server/waits.h) and the others make a Task that is done from the start.
#include "agent/op_context.h"
#include "server/request.h"
#include "server/task.h"

Task op_add(OpContext& ctx, Request& request);
Reply op_delete(OpContext& ctx, Request& request);
Reply op_scan(OpContext& ctx, Request& request);
Reply op_status(OpContext& ctx, Request& request);
Reply op_read(OpContext& ctx, Request& request);
Task op_write(OpContext& ctx, Request& request);
Reply op_health(OpContext& ctx, Request& request);
Reply op_configure(OpContext& ctx, Request& request);
Reply op_describe(OpContext& ctx, Request& request);
Task op_stop(OpContext& ctx, Request& request);
Task op_timesync(OpContext& ctx, Request& request);
Task op_freeze(OpContext& ctx, Request& request);
Task op_restart(OpContext& ctx, Request& request);
Reply op_events(OpContext& ctx, Request& request);
Reply op_subscribe(OpContext& ctx, Request& request);
Reply op_unsubscribe(OpContext& ctx, Request& request);
