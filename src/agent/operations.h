// SPDX-License-Identifier: Apache-2.0
#pragma once
// The operations, one per row of the operation table (agent/op_table.h). Each is given its typed
// call (agent/op_call.h) and answers with a Task: the ones that wait are coroutines (see
// server/waits.h), the others return their Reply, a Task done from the start. Declared over
// incomplete types, so that the table can be read where the handlers are not linked.
class Task;
struct OpCall;

Task op_add(OpCall call);
Task op_stop(OpCall call);
Task op_delete(OpCall call);
Task op_read(OpCall call);
Task op_write(OpCall call);
Task op_scan(OpCall call);
Task op_status(OpCall call);
Task op_health(OpCall call);
Task op_timesync(OpCall call);
Task op_freeze(OpCall call);
Task op_restart(OpCall call);
Task op_configure(OpCall call);
Task op_describe(OpCall call);
Task op_events(OpCall call);
Task op_subscribe(OpCall call);
Task op_unsubscribe(OpCall call);
Task op_file_list(OpCall call);
Task op_file_info(OpCall call);
Task op_file_read(OpCall call);
Task op_file_write(OpCall call);
Task op_file_delete(OpCall call);
Task op_attributes(OpCall call);
Task op_poll(OpCall call);
Task op_assign_class(OpCall call);
