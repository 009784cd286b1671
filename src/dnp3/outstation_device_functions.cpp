// SPDX-License-Identifier: Apache-2.0
#include "dnp3/outstation_master.h"

// Hands time sync, freeze and restart requests straight to the stack's master, callback included;
// the master must exist, as none checks for null.
void Master::sync_time(dnp3::TimeSyncMode method, dnp3::TimeSyncCallbackT callback) {
  master->SyncTime(method, std::move(callback));
}

void Master::freeze(dnp3::FreezeType type, dnp3::FreezeCallbackT callback) {
  master->Freeze(type, std::move(callback));
}

void Master::restart(dnp3::RestartType type, dnp3::RestartCallbackT callback) {
  master->Restart(type, std::move(callback));
}
