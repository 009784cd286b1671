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

void Master::read_attributes(dnp3::AttributeQuery query, dnp3::AttributeCallbackT callback) {
  master->ReadAttributes(std::move(query), [setup = device_setup, callback = std::move(callback)](const auto& r) {
    setup->keep(r);
    callback(r);
  });
}

void Master::read_objects(std::vector<dnp3::ObjectHeaderSpec> headers, dnp3::ObjectRequestCallbackT callback) {
  master->Read(std::move(headers), std::move(callback));
}

void Master::assign_class(std::vector<dnp3::ClassAssignment> assignments, dnp3::ObjectRequestCallbackT callback) {
  master->AssignClass(std::move(assignments), std::move(callback));
}
