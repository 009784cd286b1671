// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where one outstation's master hands its event objects: its run in memory and, with -events
// FILE, the durable store, whose commit then releases each fragment's CONFIRM. Called on the DNP3
// worker thread; holds what it needs, so that it outlives the records' owner for as long as a
// master still calls it.
#include <cstdint>
#include <memory>

#include "dnp3stack/events.h"
#include "dnp3stack/soe_handler.h"
#include "records/durable_events.h"
#include "records/event_store.h"

class OutstationRecords {
 public:
  // Without `durable`, records are kept in memory only and CONFIRMs are not held.
  OutstationRecords(std::shared_ptr<EventStore> store, int64_t oid, std::shared_ptr<DurableEvents> durable);

  int64_t oid() const { return oid_; }
  bool holds_confirms() const { return durable_ != nullptr; }

  // One received fragment whose CONFIRM went out as the stack chose.
  void take(const dnp3::EventBatch& batch);
  // With a durable store only (holds_confirms): resends of records still unconfirmed are passed
  // over; the rest are numbered, queued for the file, and the CONFIRM goes out once they are
  // committed.
  void take(const dnp3::EventBatch& batch, std::shared_ptr<dnp3::IConfirmHold> hold);
  // The link went down: no CONFIRM still held goes out, and the outstation sends those records
  // again, perhaps before their commit has released them.
  void confirms_lost();

 private:
  std::shared_ptr<EventStore> store_;
  int64_t oid_;
  std::shared_ptr<DurableEvents> durable_;
  std::shared_ptr<OutstationResends> resends_;  // with a durable store
};
