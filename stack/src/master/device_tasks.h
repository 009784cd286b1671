// SPDX-License-Identifier: Apache-2.0
#pragma once
// Tasks that act on the device rather than read it: time synchronisation, counter freeze, restart.
#include <memory>

#include "dnp3stack/master.h"
#include "master/master_stats.h"
#include "master/master_task.h"

namespace dnp3 {

// Sets the outstation's clock by `method` (not None). The result goes to `stats` and `callback`.
// `automatic`: the task IIN1.4 NEED_TIME asks for (recurring, typed as the method's start-up task);
// otherwise a one-shot task asked for by the user.
std::shared_ptr<MasterTask> make_time_sync_task(TimeSyncMode method, bool automatic, std::shared_ptr<MasterStats> stats,
                                                TimeSyncCallbackT callback, TaskConfig config = TaskConfig::Default());

// Freezes (and for the CLEAR forms clears) all counters.
std::shared_ptr<MasterTask> make_freeze_task(FreezeType type, FreezeCallbackT callback, TaskConfig config);

// COLD_RESTART or WARM_RESTART; a success asks the session to stay quiet for the reported delay.
std::shared_ptr<MasterTask> make_restart_task(RestartType type, RestartCallbackT callback, TaskConfig config);

}  // namespace dnp3
